/*
 * Turns the pipe-separated text a SAT unit returns into a TRespostaSat. InterpretaRespostaSat
 * first checks the session number, the five-digit return code and that the code belongs to the
 * function that was called, then reads the rest in that function's shape. A successful sale or
 * cancellation also has its base64 CF-e, emission time, access key and total checked, and the key
 * and total are compared with the document itself as read by LeCFe. Any answer that fails these
 * checks raises RespostaIlegivel instead of returning.
 */
#include "fiscal/SatResposta.h"

#include "common/Recusa.h"
#include "fiscal/ExtratoSat.h"
#include "fiscal/ReciboSat.h"

#include <QRegularExpression>

namespace pdv {

namespace {

// ASCII digits only, so other Unicode digits fail; an empty string always fails, and a negative
// `tamanho` accepts any length.
bool soDigitos(const QString& s, int tamanho = -1)
{
    if (s.isEmpty() || (tamanho >= 0 && s.size() != tamanho)) {
        return false;
    }
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void ilegivel(FuncaoSat f, const QString& motivo)
{
    throw RespostaIlegivel(QStringLiteral("Resposta do SAT ilegível (%1): %2").arg(QLatin1String(nomeFuncaoSat(f)), motivo));
}

QString campo(const QStringList& c, int i) { return i < c.size() ? c.at(i) : QString(); }

// "2.00", "1234.5": the unit writes totals with a dot and no thousands.
bool leValorPonto(const QString& texto, Money* valor)
{
    // Up to 13 whole digits and up to 4 decimals; a comma, a sign or a thousands separator makes
    // the read fail.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,13})(?:\\.(\\d{1,4}))?$"));
    const auto m = re.match(texto.trimmed());
    if (!m.hasMatch()) {
        return false;
    }
    QString dec = m.captured(2);
    // The fraction is padded on the right to four digits: "1234.5" gives whole part 1234 and
    // fraction "5000", "2.00" gives 2 and "0000".
    dec = dec.leftJustified(4, QLatin1Char('0'));
    *valor = Money::fromUnits(m.captured(1).toLongLong() * Money::kUnitsPerOne + dec.toLongLong());
    return true;
}

// session|code|message|cod|messageSEFAZ, the last ones optional.
void lePadrao(TRespostaSat& r, int de)
{
    r.mensagemRetorno = campo(r.campos, de);
    const QString cod = campo(r.campos, de + 1).trimmed();
    // A missing field, any non-digit or more than nine digits gives 0, so toInt never overflows.
    r.codigoSEFAZ = soDigitos(cod) && cod.size() <= 9 ? cod.toInt() : 0;
    r.mensagemSEFAZ = campo(r.campos, de + 2);
}

// Sale and cancellation (and the association of some units): an optional
// four-digit CCCC after the code, then the standard fields; on success the
// document and what identifies it.
void leDocumento(FuncaoSat f, TRespostaSat& r)
{
    // Field 0 is the session and field 1 the return code; if field 2 is exactly four digits it is
    // the alert code and the standard fields move one place right, e.g.
    // "123456|06000|0000|Emitido|..." starts the message at field 3.
    int i = 2;
    if (soDigitos(campo(r.campos, 2), 4)) {
        r.codigoAlerta = r.campos.at(2);
        i = 3;
    }
    lePadrao(r, i);
    const int funcao = r.funcao();
    // Only success codes of functions 6 and 7 carry a document; association and failures stop
    // after the standard fields.
    if (!r.sucesso() || (funcao != 6 && funcao != 7)) {
        return;
    }
    // Message, SEFAZ code, SEFAZ message, base64, timestamp, key, total, CPF/CNPJ and signature
    // occupy fields i to i+8.
    if (r.campos.size() < i + 9) {
        ilegivel(f, QStringLiteral("documento fiscal ausente na resposta de sucesso"));
    }
    const QString b64 = r.campos.at(i + 3).trimmed();
    // With AbortOnBase64DecodingErrors the result converts to false on any invalid character.
    const auto dec = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (b64.isEmpty() || !dec) {
        ilegivel(f, QStringLiteral("CF-e em base64 inválido"));
    }
    r.arquivoCFeBase64 = b64.toLatin1();
    r.timeStamp = r.campos.at(i + 4).trimmed();
    if (!soDigitos(r.timeStamp, 14)) {
        ilegivel(f, QStringLiteral("data e hora de emissão inválidas"));
    }
    r.chaveConsulta = r.campos.at(i + 5).trimmed();
    if (!ChaveCFeValida(r.chaveConsulta)) {
        ilegivel(f, QStringLiteral("chave de acesso inválida"));
    }
    if (!leValorPonto(r.campos.at(i + 6), &r.valorTotalCFe)) {
        ilegivel(f, QStringLiteral("valor total inválido"));
    }
    r.CPFCNPJValue = r.campos.at(i + 7).trimmed();
    r.assinaturaQRCODE = r.campos.at(i + 8).trimmed();
    // The answer's key and total are those of the document inside it: the
    // sale records the one and the receipt prints the other.
    TDadosCFe cfe;
    try {
        cfe = LeCFe(r.xmlCFe());
    } catch (const Recusa& e) {
        ilegivel(f, QStringLiteral("CF-e ilegível na resposta (%1)").arg(e.texto()));
    }
    // A sale answer must hold a sale document and a cancellation answer a cancellation document.
    if (cfe.cancelamento != (funcao == 7)) {
        ilegivel(f, QStringLiteral("o documento da resposta não é de %1").arg(funcao == 7 ? QStringLiteral("cancelamento")
                                                                                           : QStringLiteral("venda")));
    }
    if (cfe.chave != r.chave44()) {
        ilegivel(f, QStringLiteral("a chave %1 da resposta difere da chave %2 do CF-e").arg(r.chave44(), cfe.chave));
    }
    if (cfe.vCFe != r.valorTotalCFe) {
        ilegivel(f, QStringLiteral("o total %1 da resposta difere do total %2 do CF-e")
                        .arg(r.campos.at(i + 6).trimmed(), cfe.vCFeTexto));
    }
}

} // namespace

const char* nomeFuncaoSat(FuncaoSat f)
{
    switch (f) {
    case FuncaoSat::AtivarSAT: return "AtivarSAT";
    case FuncaoSat::EnviarDadosVenda: return "EnviarDadosVenda";
    case FuncaoSat::CancelarUltimaVenda: return "CancelarUltimaVenda";
    case FuncaoSat::ConsultarSAT: return "ConsultarSAT";
    case FuncaoSat::ConsultarStatusOperacional: return "ConsultarStatusOperacional";
    case FuncaoSat::ConsultarNumeroSessao: return "ConsultarNumeroSessao";
    case FuncaoSat::ConfigurarInterfaceDeRede: return "ConfigurarInterfaceDeRede";
    case FuncaoSat::AssociarAssinatura: return "AssociarAssinatura";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// No abort flag here: leDocumento already refused base64 that does not decode.
QByteArray TRespostaSat::xmlCFe() const { return QByteArray::fromBase64(arquivoCFeBase64); }

QString TRespostaSat::dadosQRCode() const
{
    if (chaveConsulta.isEmpty()) {
        return {};
    }
    // The total with two decimals and a dot, as the CF-e writes vCFe.
    const qint64 centavos = valorTotalCFe.units() / 100;
    const QString total = QStringLiteral("%1.%2").arg(centavos / 100).arg(centavos % 100, 2, 10, QLatin1Char('0'));
    return QStringList{chave44(), timeStamp, total, CPFCNPJValue, assinaturaQRCODE}.join(QLatin1Char('|'));
}

QString TRespostaSat::campoStatus(int posicao) const
{
    // The status list starts at answer field 5, so it is addressed by positions counted from 6;
    // out-of-range positions give an empty string.
    const int i = posicao - 6;
    return i >= 0 && i < status.size() ? status.at(i) : QString();
}

TRespostaSat InterpretaRespostaSat(FuncaoSat funcao, const QString& texto, int sessao, int sessaoConsultada)
{
    TRespostaSat r;
    r.RetornoStr = texto;
    QString t = texto;
    // A line end after the last field is the unit's, not part of the field.
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r')) || t.endsWith(QChar(0))) {
        t.chop(1);
    }
    if (t.trimmed().isEmpty()) {
        ilegivel(funcao, QStringLiteral("o SAT não devolveu resposta"));
    }
    r.campos = t.split(QLatin1Char('|'));
    // Session, code and message are the least any answer carries.
    if (r.campos.size() < 3) {
        ilegivel(funcao, QStringLiteral("campos insuficientes"));
    }
    const QString s = r.campos.at(0).trimmed();
    // At most nine digits, so toInt cannot overflow.
    if (!soDigitos(s) || s.size() > 9) {
        ilegivel(funcao, QStringLiteral("número de sessão inválido"));
    }
    r.numeroSessao = s.toInt();
    const QString cod = r.campos.at(1).trimmed();
    if (!soDigitos(cod, 5)) {
        ilegivel(funcao, QStringLiteral("código de retorno inválido \"%1\"").arg(cod.left(20)));
    }
    r.codigoDeRetorno = cod.toInt();

    FuncaoSat forma = funcao;
    int sessaoEsperada = sessao;
    // The unit answers this query with the stored answer of the queried session, carrying that
    // call's own code and session number, so the expected session becomes `sessaoConsultada`, and
    // codes of other functions fall back to the plain shape.
    if (funcao == FuncaoSat::ConsultarNumeroSessao && r.funcao() != int(FuncaoSat::ConsultarNumeroSessao)) {
        // The stored answer of the queried session, in its own shape.
        sessaoEsperada = sessaoConsultada;
        switch (r.funcao()) {
        case 6: forma = FuncaoSat::EnviarDadosVenda; break;
        case 7: forma = FuncaoSat::CancelarUltimaVenda; break;
        case 10: forma = FuncaoSat::ConsultarStatusOperacional; break;
        case 13: forma = FuncaoSat::AssociarAssinatura; break;
        default: forma = FuncaoSat::ConsultarSAT; break;
        }
    } else if (r.funcao() != int(funcao)) {
        // Outside that case, a code of a different function is not accepted as this call's answer.
        ilegivel(funcao, QStringLiteral("código %1 de outra função").arg(cod));
    }
    if (r.numeroSessao != sessaoEsperada) {
        ilegivel(funcao, QStringLiteral("sessão %1 na resposta, esperada %2").arg(r.numeroSessao).arg(sessaoEsperada));
    }

    switch (forma) {
    case FuncaoSat::EnviarDadosVenda:
    case FuncaoSat::CancelarUltimaVenda:
    case FuncaoSat::AssociarAssinatura:
        // The called function, not the shape, is passed on so errors name the call actually made.
        leDocumento(funcao, r);
        break;
    case FuncaoSat::ConsultarStatusOperacional:
        lePadrao(r, 2);
        if (r.sucesso()) {
            // Fields 0 to 4 are session, code, message, SEFAZ code and SEFAZ message; every later
            // field is a status value.
            for (int i = 5; i < r.campos.size(); ++i) {
                r.status << r.campos.at(i).trimmed();
            }
        }
        break;
    default:
        lePadrao(r, 2);
        break;
    }
    return r;
}

TRespostaSat LeRespostaGuardadaSat(const QString& texto)
{
    // The expected session is taken from the text itself, so the session check cannot fail here; a
    // code starting "07" is read as a cancellation, anything else as a sale.
    const QString sessao = texto.section(QLatin1Char('|'), 0, 0).trimmed();
    const QString codigo = texto.section(QLatin1Char('|'), 1, 1).trimmed();
    const FuncaoSat funcao = codigo.startsWith(QLatin1String("07")) ? FuncaoSat::CancelarUltimaVenda : FuncaoSat::EnviarDadosVenda;
    return InterpretaRespostaSat(funcao, texto, sessao.toInt());
}

int DigitoChaveCFe(const QString& base)
{
    if (!soDigitos(base, 43)) {
        return -1;
    }
    int soma = 0;
    int peso = 2;
    // Weights run 2 to 9 from the rightmost digit, then wrap back to 2.
    for (int i = base.size() - 1; i >= 0; --i) {
        soma += (base.at(i).unicode() - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int dv = 11 - soma % 11;
    // Remainders 0 and 1 would give 11 and 10; both become 0.
    return dv >= 10 ? 0 : dv;
}

bool ChaveCFeValida(const QString& chaveConsulta)
{
    // "CFe" plus 44 digits is 47 characters; the last digit must equal the check digit of the
    // first 43.
    if (!chaveConsulta.startsWith(QLatin1String("CFe")) || chaveConsulta.size() != 47) {
        return false;
    }
    const QString d = chaveConsulta.mid(3);
    if (!soDigitos(d, 44)) {
        return false;
    }
    return DigitoChaveCFe(d.left(43)) == d.at(43).unicode() - '0';
}

} // namespace pdv
