#pragma once
// The one way the logic talks to the person at the terminal. The GUI answers
// with Qt dialogs; tests answer from a script and record every message.

#include <QString>
#include <optional>

namespace pdv {

// A run-time built wait window (the "Aguarde..." boxes): text, colours as
// 0xRRGGBB and size in pixels. 0 width/height mean 350 x 35.
struct WaitSpec {
    QString text;
    quint32 corPainel = 0xC0C0C0;
    quint32 corFonte = 0xFFFFFF;
    int altura = 150;
    int largura = 550;
};

class IOperator {
public:
    virtual ~IOperator() = default;

    virtual void inform(const QString& text, const QString& title = {}) = 0;
    virtual void warn(const QString& text, const QString& title = {}) = 0;
    virtual void error(const QString& text, const QString& title = {}) = 0;
    // Yes/No question; true for Yes.
    virtual bool confirm(const QString& question, const QString& title = QStringLiteral("Confirmação")) = 0;
    // The same question with No preselected, for a Yes that loses work (an
    // Enter typed by habit must not answer it). Windows that cannot
    // preselect ask it as confirm().
    virtual bool confirmNao(const QString& question, const QString& title)
    {
        return confirm(question, title);
    }
    // Asks for a value; nullopt when the operator cancels.
    virtual std::optional<QString> askValue(const QString& prompt, const QString& title,
                                            const QString& initial = {}) = 0;
    // Asks for a file to open: dialog title, filter in the "Description|*.ext"
    // form, initial folder and default extension (".csv"). The chosen path,
    // or nullopt when the operator cancels.
    virtual std::optional<QString> chooseFile(const QString& title, const QString& filter,
                                              const QString& initialDir, const QString& defaultExt) = 0;
    // The red full-width notice, modal, closed by Esc.
    virtual void redNotice(const QString& text) = 0;

    // Wait windows that take no input. openWait returns a handle for closeWait.
    virtual int openWait(const WaitSpec& janela) = 0;
    virtual void closeWait(int handle) = 0;
    // The single shared stay-on-top wait window: a second call only changes its text.
    virtual void showSharedWait(const QString& text) = 0;
    virtual void closeSharedWait() = 0;
    virtual bool sharedWaitShown() const = 0;
};

// Process-wide operator interface (set by main or by a test fixture).
IOperator& operador();
void setOperador(IOperator* op);

} // namespace pdv
