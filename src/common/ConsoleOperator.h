/*
 * Declares ConsoleOperator, an IOperator for runs with no screen. It reduces wait windows to one
 * stderr line, plus a flag for the shared one, so code written for the windows can run unchanged
 * from pdvctl.
 */
#pragma once
// Operator interface for runs without a screen (pdvctl, scripted starts):
// messages go to stderr, questions are answered "no" / cancelled.

#include "common/Operator.h"

namespace pdv {

class ConsoleOperator : public IOperator {
public:
    void inform(const QString& text, const QString& title = {}) override;
    void warn(const QString& text, const QString& title = {}) override;
    void error(const QString& text, const QString& title = {}) override;
    bool confirm(const QString& question, const QString& title = QStringLiteral("Confirmação")) override;
    std::optional<QString> askValue(const QString& prompt, const QString& title, const QString& initial = {}) override;
    std::optional<QString> chooseFile(const QString& title, const QString& filter, const QString& initialDir,
                                      const QString& defaultExt) override;
    void redNotice(const QString& text) override;
    int openWait(const WaitSpec& janela) override;
    // Does nothing, since openWait opens nothing to close.
    void closeWait(int) override {}
    void showSharedWait(const QString& text) override;
    void closeSharedWait() override { m_shared = false; }
    bool sharedWaitShown() const override { return m_shared; }

private:
    // True between showSharedWait and closeSharedWait.
    bool m_shared = false;
};

} // namespace pdv
