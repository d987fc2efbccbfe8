#pragma once
// The windows that only tell the operator something: the run-time built wait
// box, the shared "Aguarde..." window and the red notice. None of them takes
// input except the red notice, which Esc closes.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

namespace pdv::ui {

class AfastaDeModais;

// Whether `janela` is one of the wait windows below (they take no input and
// must never be the parent of a box).
bool EhJanelaEspera(const QWidget* janela);

// Both wait windows step aside for every modal window that opens while they
// are shown (a message box, a question, the file dialog, the red notice):
// hidden while it is on the screen, shown again when the last one closes. A
// wait window is stay-on-top or was raised last, and would otherwise cover
// the box that tells the operator why the step failed, OK button and all.
// A modal window that was already open when the wait window appeared (the
// sale screen starting up) does not hide it.

// A wait box built entirely at run time: a borderless window centred on the
// desktop, a border drawn around it and a panel with the text centred in
// bold 14 pt. Width or height 0 means 350 x 35.
class TFormMensagem {
public:
    TFormMensagem(const QString& mensagem, quint32 corPainel, quint32 corFonte, int altura, int largura);
    ~TFormMensagem();
    TFormMensagem(const TFormMensagem&) = delete;
    TFormMensagem& operator=(const TFormMensagem&) = delete;

    // Shows the window and paints it before returning, so a long step that
    // follows without returning to the event loop still has it on screen.
    void mostrar();
    // Hides and frees the window; the object can then be dropped.
    void destruir();

    QString getMensagem() const { return m_mensagem; }
    int getLargura() const { return m_largura; }
    int getAltura() const { return m_altura; }
    quint32 getCorPainel() const { return m_corPainel; }
    quint32 getCorFonte() const { return m_corFonte; }

    // The window while it exists (nullptr after destruir).
    QWidget* janela() const { return m_formMensagem; }

private:
    QWidget* m_formMensagem = nullptr;
    AfastaDeModais* m_afasta = nullptr;
    QString m_mensagem;
    QFrame* m_borda = nullptr;
    QLabel* m_display = nullptr;
    int m_largura = 350;
    int m_altura = 35;
    quint32 m_corPainel = 0;
    quint32 m_corFonte = 0;
};

// The single shared stay-on-top "Aguarde..." window. At most one exists; the
// class-level operations create, retitle and free it.
class TFrmMensagem : public QWidget {
    Q_OBJECT
public:
    // Shows the window (creating it when none is shown) with the text, with
    // the wait cursor over the application. Called again it only changes the
    // text.
    static void criaMensAguarde(const QString& texto);
    // Restores the cursor and frees the window; nothing when none is shown.
    static void fechaMensAguarde();
    // The window being shown, or nullptr.
    static TFrmMensagem* instancia();

    QString texto() const;

private:
    explicit TFrmMensagem(QWidget* parent = nullptr);
    AfastaDeModais* m_afasta = nullptr;
    QLabel* m_imagem = nullptr;
    QLabel* m_panelMens = nullptr;
};

inline void CriaMensAguarde(const QString& texto) { TFrmMensagem::criaMensAguarde(texto); }
inline void FechaMensAguarde() { TFrmMensagem::fechaMensAguarde(); }

// The red full-width notice: borderless 852 x 60 (no wider than the screen;
// a longer text wraps), centred, white bold text on red. Shown modally (exec);
// Esc closes it. A scanner does not wait for the cashier to read it: a key
// that types something (a digit, a letter, Enter) closes it too and goes on,
// with every key after it, to the control that had the focus before the
// notice, so a code scanned over the notice is never lost.
class TFrmMensageemProd : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMensageemProd(const QString& mensagem, QWidget* parent = nullptr);
    QString mensagem() const;
    void setMensagem(const QString& mensagem);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QLabel* m_panel = nullptr;
    QPointer<QWidget> m_destino;
};

// Centres a top-level widget on the screen it will appear on.
void CentralizaNaTela(QWidget* janela);

} // namespace pdv::ui
