#pragma once
// The terminal's settings holder and run-time identity.
//
// One object per process (the sales store owns it as `PAFECF`). It is filled
// from the terminal settings file ArqVerifica.ini in the terminal folder and
// carries, besides the settings, state that other modules set: the logged-in
// operator, fiscal-device counters. The current card transaction is not
// here: it belongs to the payments (payments/TransacaoCartao.h).
//
// The file is an IniFile (Windows profile format, raw 8-bit values). Text
// values are Windows-1252. Serial, GTECF and the [POSTO] entries are stored
// scrambled with EmbaralhaTexto and the default key; the scrambled bytes are
// descrambled byte for byte and read as Latin-1 (the scrambling works on the
// low 8 bits of each character).
//
// Every operation opens the file afresh, so changes made by another program
// between two calls are seen and only the keys written are replaced.

#include "common/Money.h"
#include "common/db/Firebird.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <variant>
#include <vector>

namespace pdv {

namespace db {
class DataSet;
}

// One row of the nozzle map: a concentrator nozzle and the tank and pump it
// belongs to, as the [POSTO] section of the settings file lists them.
struct TBicoTanque {
    int TANQUE = 0;
    int BOMBA = 0;
    QString BICO; // the nozzle code as stored, normally 2 characters
};

class TFuncoesPAF {
public:
    // Works on ArqVerifica.ini in the terminal folder (resolved at each call).
    TFuncoesPAF() = default;
    // Works on the given file instead.
    explicit TFuncoesPAF(const QString& caminhoArquivo) : m_caminhoArquivo(caminhoArquivo) {}

    QString caminhoArquivoINI() const;
    void setCaminhoArquivoINI(const QString& caminho) { m_caminhoArquivo = caminho; }

    // Fills the holder from the settings file. Without the file the
    // fiscal-printer serial settings come from the first config_pdv row and
    // the DAV, fuel and restaurant modes are switched on; nothing else
    // changes. With the file every key is read (a missing or unreadable value
    // takes its default), the nozzle map is rebuilt for as many entries as
    // bicos_abastec has rows, and the number format and mask follow
    // gDecimais. A file that exists but cannot be read throws IniFileError
    // naming the file and the reason, and the holder keeps what it had.
    // Database errors propagate as db::Error.
    void LeArquivoINI(db::Connection& conn);

    // Writes every setting of the holder into the file (other sections, such
    // as [POSTO], and unknown keys stay as they are), with pSerial and
    // pTotalizador scrambled as Serial and GTECF. Modelo is taken from
    // gModeloECF; pModeloECF and pMD5 are not used. Throws IniFileError when
    // the existing file cannot be read, when a value cannot be stored (a
    // scrambled byte that is CR or LF) or when the file cannot be saved; the
    // file is then left as it was.
    void GravaArqINI(const QString& pSerial, const QString& pTotalizador, int pModeloECF, const QString& pMD5);

    // When the file exists: sContaCER + 1, written as [TEF] CER. Without the
    // file nothing happens. Throws IniFileError when the file cannot be
    // read or saved.
    void IncrementaContadorCER();

    // Request and response folders and the manager executable from gPathTEF
    // and sTipoTef (0 and 2: TEF Discado manager; any other: SiTef client).
    void CarregarDadosPathTEF();

    // ---------------------------------------------------------------------
    // Fields, in their fixed order. Every field starts zero, empty or false.

    // The sales store's control-document and technical-data sets, handed
    // over by the sales store when it is created; it outlives the holder.
    db::DataSet* sCdsControleDoc = nullptr;
    db::DataSet* sCdsDadosTecnico = nullptr;

    QString gSerial; // fiscal device serial ([PAFECF] Serial, scrambled)
    QString gGT;     // grand total ([PAFECF] GTECF, scrambled)
    QString gCaixa;  // till number, three digits
    QString gPathArqMenu; // fiscal-menu folder

    // Fiscal-device counters, set to 0 when a sale is opened.
    int gCDC = 0;
    int gCOO = 0;
    int gGNF = 0;
    int gGRG = 0;
    int gCCF = 0;
    int gCRZ = 0;
    int gCRO = 0;

    int gModeloECF = 0;

    // RSA key texts: read and written back, used by nothing.
    QString gChavePub;
    QString gChavePriv;

    int sContaCER = 0; // credit/debit receipt counter
    int sTipoTef = 0;  // 0 TEF Discado; 1 SiTef client; 2 TEF Discado with fields 711/713/715

    bool sTEFViaUnica = false;

    // Restricted-operation level: 0 none, 1 after the fiscal-menu shortcut,
    // 2 after a failed consistency check.
    int sControleECFAtivo = 0;

    QString gMD5; // digest of the application files; nothing sets it

    // Application identity (technical-data record).
    QString gNOME_APLICACAO;
    QString gCONTATO;
    QString gNOME_EXECUTAVEL;
    QString gVERSAO;
    QString gRazao_social;

    QString gFormatoDec; // "0." plus gDecimais zeros
    QString gMascaraDec; // display mask of money and quantities

    // Payment-method names as registered in the fiscal printer.
    QString gDINHEIRO;
    QString gCARTAO;
    QString gCHEQUE;
    QString gOUTROS;
    QString gNP;
    QString gCARNE;
    QString gBOLETO;
    QString gCONVENIO;

    // Pharmacy-benefit exchange folders: read and written back, used by nothing.
    QString gVLEnvio;
    QString gVLResposta;

    // Scale serial settings.
    int gModeloBal = 0;
    int gHandShake = 0;
    int gParity = 0;
    int gStopBits = 0;
    int gDataBits = 0;
    int gBaudRate = 0;

    int gDecimais = 0;
    int gAbastCupom = 0;
    int gNumDigito = 0; // digits of the product code in a scale bar code

    QString gPortaBal;
    QString gDigito;
    QString gUFAlternada;

    bool gBalAtiva = false;

    // Fiscal printer serial settings (kept and written back, applied to no device).
    int gBaudRateECF = 0;
    int gDataBitsECF = 0;
    int gParityECF = 0;
    int gStopBitsECF = 0;
    int gHandShakingECF = 0;
    bool gHardFlowECF = false;
    bool gSoftFlowECF = false;

    bool gTEF = false;
    bool gDAVPV = false;
    bool gPosto = false;
    bool gRestaurante = false;
    bool gVerEstadoECF = false;

    int gCartoes = 0; // linked card/cheque transactions per document, 0 = no limit

    QString gPathReqTEF;
    QString gPathRespTEF;
    QString gPathGT; // the TEF manager executable
    QString gPathTEF;

    // ---- Bounds of the waits for the TEF manager ([TEF] section): seconds
    // for its response to a sale or administrative request, seconds for its
    // status file after a confirmation, non-confirmation or cancellation,
    // and how many times the manager is started before a confirmation gives
    // up. Reaching one tells the operator and leaves the transaction pending
    // (its saved copy stays) for the next start.
    int gTempoRespostaTEF = 0;
    int gTempoStatusTEF = 0;
    int gTentativasGP = 0;

    // ---- Bounds of the waits for the SAT unit's library ([SAT] section),
    // in seconds: one answer to a sale, cancellation or query, and the long
    // operations (activation, association, network set-up), which units take
    // minutes over. A library that has not answered by then is given up and
    // the operator told; 0 or less keeps the default.
    int gTempoRespostaSAT = 0;
    int gTempoLongoSAT = 0;

    // Data read only from an active fiscal printer; there is none, so they
    // stay empty. Placeholders until a fiscal-printer binding exists.
    QString gVendaBruta;
    QString gTotalizadores;
    QString gAliquotas;

    QString ArqTemp; // executable folder + "INTPOS.001"

    // Logged-in operator.
    QString gOperador;
    QString gNomeOperador;
    int gIDOperador = 0;

    QString gCodNacional; // national identification code of the fiscal printer

    // Fiscal-device identity, read only from an active fiscal printer
    // (gPortaECF is [PAFECF] Porta).
    QString pLetraMFAds;
    QString pMarcaECF;
    QString pTipoECF;
    QString gPortaECF;
    QString pModeloECF;
    QString gBinCartao;
    QString pSerial;
    QString pVersao;
    QString pDataSP;
    QString pHoraSP;

    Money gValorSangria; // till balance above which a withdrawal is demanded

    // Indexes of the management-report kinds.
    int gIndiceGerencial = 0;
    int gIndiceIdentifica = 0;
    int gIndiceParametro = 0;
    int gIndiceAbastec = 0;
    int gIndiceEncerrante = 0;
    int gIndiceNFCe = 0;
    int gIndiceMesaAbr = 0;
    int gIndiceConfMesa = 0;
    int gIndiceTransfMesa = 0;
    int gIndiceAfericao = 0;
    int gIndiceEstFisico = 0;
    int gIndicePerdaCom = 0;
    int gIndiceRetCom = 0;
    int gIndiceSemCom = 0;
    int gIndicePerdaEst = 0;
    int gIndiceDescontinua = 0;

    bool gGerFechaCaixa = false;
    bool gLXFechaCaixa = false;
    bool gArqTXTDav = false;
    bool gTXTAutomatico = false;

    // Shows a text on the sale screen's information line (device operations
    // report their progress there); set by the sale screen while it is open,
    // empty otherwise.
    std::function<void(const QString& texto)> Painel;

    // The nozzle map, rebuilt from [POSTO] whenever the file is read.
    std::vector<TBicoTanque> TabelaBicos;

private:
    QString m_caminhoArquivo;
};

// One key of the settings file kept in a field of the holder: where it is,
// the field it fills and is written from, and the value a missing or
// unreadable entry gives. The field's type is the key's type: QString for
// Windows-1252 text, int, bool ("1"/"0"), double (decimal comma).
template <typename T>
struct TChaveArqINI {
    QString secao;
    QString chave;
    T TFuncoesPAF::*campo;
    T padrao;
};

using TChaveINI =
    std::variant<TChaveArqINI<QString>, TChaveArqINI<int>, TChaveArqINI<bool>, TChaveArqINI<Money>>;

// Every such key, in the order GravaArqINI writes them. [PAFECF] Serial and
// GTECF (scrambled, written from GravaArqINI's arguments) and the [POSTO]
// nozzle map are not in it.
const std::vector<TChaveINI>& ChavesArqINI();

} // namespace pdv
