#pragma once
// Test double of the operator interface: records every message and answers
// questions from queues. An unexpected question fails the test.

#include "common/Operator.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace pdv::test {

struct Mensagem {
    QString kind; // "inform", "warn", "error", "confirm", "ask", "red", "wait", "shared-wait"
    QString text;
    QString title;
};

class ScriptedOperator : public IOperator {
public:
    ScriptedOperator();  // installs itself as the process-wide operator
    ~ScriptedOperator() override;

    // Answers for the next confirm() / askValue() calls, in order.
    std::deque<bool> confirmations;
    std::deque<std::optional<QString>> values;
    // Answers for the next chooseFile() calls (nullopt = cancelled).
    std::deque<std::optional<QString>> files;

    std::vector<Mensagem> log;
    // Texts of the messages of one kind, in order.
    QStringList texts(const QString& kind) const;
    QStringList allTexts() const;
    void clear() { log.clear(); }

    int openWaits() const { return m_openWaits; }

    void inform(const QString& text, const QString& title) override;
    void warn(const QString& text, const QString& title) override;
    void error(const QString& text, const QString& title) override;
    bool confirm(const QString& question, const QString& title) override;
    std::optional<QString> askValue(const QString& prompt, const QString& title, const QString& initial) override;
    std::optional<QString> chooseFile(const QString& title, const QString& filter, const QString& initialDir,
                                      const QString& defaultExt) override;
    void redNotice(const QString& text) override;
    int openWait(const WaitSpec& janela) override;
    void closeWait(int handle) override;
    void showSharedWait(const QString& text) override;
    void closeSharedWait() override;
    bool sharedWaitShown() const override { return m_shared; }

private:
    IOperator* m_previous = nullptr;
    int m_nextHandle = 1;
    int m_openWaits = 0;
    bool m_shared = false;
};

} // namespace pdv::test
