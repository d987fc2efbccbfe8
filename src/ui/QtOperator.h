#pragma once
// The operator interface answered with Qt dialogs: message boxes with
// Portuguese buttons, a text prompt, the red notice and the wait windows.

#include "common/Operator.h"

#include <QPointer>

#include <map>
#include <memory>

class QWidget;

namespace pdv::ui {

class TFormMensagem;
class TFrmMensageemProd;
class DevolveFocoAoFecharDialogo;

class QtOperator : public IOperator {
public:
    QtOperator();
    ~QtOperator() override;
    QtOperator(const QtOperator&) = delete;
    QtOperator& operator=(const QtOperator&) = delete;

    void inform(const QString& text, const QString& title = {}) override;
    void warn(const QString& text, const QString& title = {}) override;
    void error(const QString& text, const QString& title = {}) override;
    bool confirm(const QString& question, const QString& title = QStringLiteral("Confirmação")) override;
    bool confirmNao(const QString& question, const QString& title) override;
    std::optional<QString> askValue(const QString& prompt, const QString& title,
                                    const QString& initial = {}) override;
    std::optional<QString> chooseFile(const QString& title, const QString& filter, const QString& initialDir,
                                      const QString& defaultExt) override;
    void redNotice(const QString& text) override;

    int openWait(const WaitSpec& janela) override;
    void closeWait(int handle) override;
    void showSharedWait(const QString& text) override;
    void closeSharedWait() override;
    bool sharedWaitShown() const override;

    // The window of an open wait handle, nullptr when the handle is closed
    // or unknown.
    QWidget* waitWindow(int handle) const;

private:
    int m_nextHandle = 1;
    std::map<int, std::unique_ptr<TFormMensagem>> m_waits;
    std::unique_ptr<DevolveFocoAoFecharDialogo> m_devolveFoco;
    QPointer<TFrmMensageemProd> m_aviso;
};

} // namespace pdv::ui
