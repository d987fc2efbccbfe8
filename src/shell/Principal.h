#pragma once
// What the main window does, without the window: creation and show steps,
// the five status panels and the actions its buttons and menu run. The Qt
// window (ui/FrmPrincipalBalcano) only shows this state and forwards clicks.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace pdv {
class Sistema;
class IEsperaTef;
namespace till {
class Caixa;
class TAbreCaixa;
class TFechaCaixa;
} // namespace till
} // namespace pdv

namespace pdv::shell {

class TLoginUsuario;

class Principal {
public:
    static constexpr const char* kTitulo = "Emissor de Documento Fiscal";
    static constexpr const char* kHintInicial = "Aplicativo para Emissão de Documento Fiscal - Versão: 1.0.0.0";
    static constexpr std::array<int, 5> kLargurasPaineis{80, 80, 100, 200, 400};

    explicit Principal(Sistema& sistema);
    ~Principal();

    // FormCreate: company 1, ArqVerifica.ini defaults written when missing,
    // settings read again, document mode 2.
    void formCreate();
    // FormShow: ArqTemp, date, IP and the initial hint in the status panels.
    void formShow();
    // FormClose: releases the fiscal printer port.
    void formClose();

    // Path of "imagens/fundosys.jpg" when it exists, else empty.
    QString imagemFundo() const;
    // Path of "imagens/TesmoJPG.jpg" for the splash when it exists, else empty.
    QString imagemSplash() const;

    QString painel(int i) const { return m_paineis.at(size_t(i)); }
    void setPainel(int i, const QString& texto);
    // Panel 4 shows every hint the application raises.
    void mostraHint(const QString& hint) { setPainel(4, hint); }
    // Called whenever a panel changes (the window repaints it).
    std::function<void(int, const QString&)> painelAlterado;

    QString titulo() const { return m_titulo; }
    void setTitulo(const QString& t);
    std::function<void(const QString&)> tituloAlterado;

    // Actions of the buttons and menu, each the edge of its command: a
    // refusal its rules raise is shown once, in its box; a database failure
    // with the driver's text; the window stays usable.
    void actAbreCaixaExecute();
    void actFechaCaixaExecute();
    void actSuprimentoExecute();
    void actSangriaExecute();
    void actCupomFiscalExecute();
    // The gate before the sale screen: an open till of this terminal, of
    // the logged-in operator, of today; not in the restricted level; the
    // withdrawal notice when the balance is above the limit.
    void btVendasClick();
    // Ctrl+Alt+M in the till windows: the restricted level, then the fiscal
    // menu.
    void menuFiscal();

    // Set by the window layer: the till windows and the supervisor release
    // (true when released). Tests answer them directly.
    std::function<void(till::TAbreCaixa&)> mostraAbreCaixa;
    std::function<void(till::TFechaCaixa&)> mostraFechaCaixa;
    std::function<bool()> mostraLiberacao;
    // The deferred start-up the 100 ms timer runs once: company of the
    // terminal, technical data, caption, login, status panels. Ends the
    // program (encerraAplicacao) when the login is not confirmed or the
    // chosen company does not exist.
    void timer1Timer();

    // Shows the login window modally over the companies (ID, RAZAO_SOCIAL);
    // set by the window layer (tests answer it directly).
    std::function<void(TLoginUsuario&, const QList<QPair<int, QString>>&)> mostraLogin;
    // Shows the sale screen modally once the gate has passed (set by the
    // window layer; tests answer it directly). Unset: the gate says the
    // screen is not available.
    std::function<void()> mostraEmissorCupom;
    // Ends the program (set by the window layer).
    std::function<void()> encerraAplicacao;
    // The pauses of the TEF exchange at start-up (a card transaction left
    // pending is settled there); null: real pauses. Tests give a double.
    IEsperaTef* esperaTef = nullptr;
    bool encerrado() const { return m_encerrado; }

    Sistema& sistema() { return m_sistema; }

private:
    Sistema& m_sistema;
    std::array<QString, 5> m_paineis;
    QString m_titulo = QString::fromLatin1(kTitulo);
    bool m_encerrado = false;

    std::unique_ptr<till::Caixa> m_caixa;

    void encerra();
    void inicializa();
    till::Caixa& caixa();
    // btVendasClick without its edge: refusals are raised.
    void portaoVendas();
    template <typename F>
    void protegido(F&& acao);
};

} // namespace pdv::shell
