#pragma once
// Prepaid mobile-phone recharge through the SiTef TEF manager: the logic of
// the window "Recarga de Pré pago". The operator types the area code and
// the number twice and the postal code; the manager runs the recharge
// dialogue with the customer (value, operator, payment); the terminal
// records an approved recharge, prints its receipt and confirms it.
//
// The exchange with the manager goes through ITefRecarga (the terminal's
// TEF routines); the window is thin and forwards its fields here.

#include "common/Money.h"
#include "common/Recusa.h"

#include <QString>

#include <functional>

namespace pdv {

class TDmTramix;

// The TEF routines a recharge uses, named as the card exchange names them.
class ITefRecarga {
public:
    // What the response of a recharge said.
    struct Retorno {
        bool aprovado = false;
        QString mensagem;          // 030: for the operator
        bool possuiLinhas = false; // receipt lines came (a saved copy exists)
        Money valor;               // 003: the amount charged
        QString nsu;
        QString nomeRede;
    };

    virtual ~ITefRecarga() = default;
    virtual void ApagaArquivosTEF(int pControle) = 0;
    virtual void ApagaArquivosTemporariosTEF() = 0;
    virtual void CarregarDadosPathTEF() = 0;
    virtual bool VerificaGerenciadorPadrao() = 0;
    virtual bool AbreGerenciadorPadrao() = 0;
    // Sends the CEL request: digits only.
    virtual void FuncaoVendaRecarga(const QString& pDDD, const QString& pNumTel, const QString& pCEP) = 0;
    virtual Retorno AnalizaArquivoRetorno(int pControle) = 0;
    virtual bool ImprimeTransacaoTEFNFCe(int vias, int pControle) = 0;
    virtual bool ConfirmaTransacao(int pControle) = 0;
    // The text in the window's information label, then a wait of `tempo` s.
    virtual void ExibeMensagem(int tempo, const QString& mensagem) = 0;
    // VIAS of the settings: two receipt copies when the response has lines.
    virtual bool duasVias() const = 0;
};

// The window's typed fields, as the masks give them (the number with its
// hyphen; a field not filled in is shorter).
struct CamposRecarga {
    QString ddd1;
    QString ddd2;
    QString celular1;
    QString celular2;
    QString cep;
};

// Which field a refused check selects.
enum class CampoRecarga { DDD1, Celular1, CEP };

class RecusaCampoRecarga : public Recusa {
public:
    RecusaCampoRecarga(const QString& texto, CampoRecarga campo) : Recusa(texto, TipoMensagem::Aviso), m_campo(campo) {}
    CampoRecarga campo() const { return m_campo; }

private:
    CampoRecarga m_campo;
};

class TRecargaPre {
public:
    static const QString kAguardando; // "Aguardando os dados para recarga"

    TRecargaPre(TDmTramix& dm, ITefRecarga& tef);

    // Showing the window: reloads the current company, sets the label,
    // clears the phone fields and prefills the postal code with the
    // company's (digits only, as the field's mask holds it).
    CamposRecarga Mostrar();

    // ActConfirmar. The checks, in order, raise RecusaCampoRecarga (nothing
    // is sent); "Confirma a recarga?" answered no ends here. Otherwise the
    // recharge is requested, recorded when approved, its receipt printed and
    // confirmed, and in every case the four phone fields are cleared and the
    // label set back, ready for the next recharge.
    void Confirmar(CamposRecarga& campos);

    // The information label's text.
    const QString& informa() const { return m_informa; }
    void setInforma(const QString& texto);

    // The label changed (the window shows it).
    std::function<void(const QString&)> aoInformar;
    // Brings the application window forward (the manager's window had it).
    std::function<void()> trazParaFrente;

private:
    void verifica(const CamposRecarga& campos) const;
    void realiza(const CamposRecarga& campos);
    void frente();

    TDmTramix& m_dm;
    ITefRecarga& m_tef;
    QString m_informa;
};

} // namespace pdv
