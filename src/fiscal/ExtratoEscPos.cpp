/*
 * Turns a CF-e-SAT XML into the ESC/POS bytes of its receipt. Each ImprimirExtrato method parses
 * the XML with LeCFe and builds a block list with MontaExtratoVenda or MontaExtratoCancelamento,
 * using options taken from the receipt and its printer. It then sends the result of
 * BytesExtratoEscPos to the PosPrinter in one ImprimirBytes call. BytesExtratoEscPos walks the
 * blocks and emits alignment, bold and font commands only when they change. On a text-only model,
 * formatting, bar codes and QR codes are left out, and alignment is done with leading spaces.
 */
#include "fiscal/ExtratoEscPos.h"

#include "fiscal/CodigoBarras.h"

namespace pdv {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

// Each value is truncated to one byte, so numeric parameters above 255 wrap.
QByteArray comando(std::initializer_list<int> valores)
{
    QByteArray b;
    for (const int v : valores) {
        b += char(v);
    }
    return b;
}

bool soTexto(const TPosPrinter& p) { return p.Modelo == TModeloPosPrinter::ppTexto; }

// Right alignment pads the full remainder and centring pads half, rounded down. For example, a
// 20-character text in 48 columns gets 28 spaces on the right and 14 when centred. A text as wide
// as the line or wider is returned unchanged.
QString alinhaComEspacos(const QString& texto, TBlocoExtrato::Alinhamento a, int largura)
{
    const int sobra = largura - int(texto.size());
    if (sobra <= 0 || a == TBlocoExtrato::Alinhamento::Esquerda) {
        return texto;
    }
    return QString(a == TBlocoExtrato::Alinhamento::Centro ? sobra / 2 : sobra, QLatin1Char(' ')) + texto;
}

// The values follow the ESC a parameter: 0 left, 1 centre, 2 right.
int numeroAlinhamento(TBlocoExtrato::Alinhamento a)
{
    switch (a) {
    case TBlocoExtrato::Alinhamento::Esquerda:
        break;
    case TBlocoExtrato::Alinhamento::Centro:
        return 1;
    case TBlocoExtrato::Alinhamento::Direita:
        return 2;
    }
    return 0;
}

// The printer's state, so each command goes out only when it changes.
struct Estado {
    // These start as left, not bold, normal font, so the first block only sends the commands whose
    // values differ from those.
    int alinhamento = 0;
    bool negrito = false;
    bool condensado = false;
};

TDadosCFe leOuRecusa(const QByteArray& xml) { return LeCFe(xml); }

void imprime(TSATExtratoESCPOS& extrato, const TDocumentoExtrato& doc)
{
    // A receipt with no printer is refused before any bytes are built.
    if (!extrato.PosPrinter) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: nenhuma impressora ESC/POS configurada."));
    }
    extrato.PosPrinter->ImprimirBytes(BytesExtratoEscPos(doc, *extrato.PosPrinter));
}

} // namespace

TOpcoesExtrato OpcoesExtratoEscPos(const TSATExtratoESCPOS& extrato, bool resumido)
{
    TOpcoesExtrato o;
    const TPosPrinter* p = extrato.PosPrinter;
    // With no printer, or with zero or negative columns set, the layout falls back to 48 columns.
    o.colunas = p && p->ColunasFonteNormal > 0 ? p->ColunasFonteNormal : 48;
    o.semFonteCondensada = !p || soTexto(*p);
    o.resumido = resumido;
    o.umaLinha = extrato.ImprimeEmUmaLinha;
    o.imprimeQRCode = extrato.ImprimeQRCode;
    o.mascaraQCom = extrato.MascaraQCom;
    o.mascaraVUnCom = extrato.MascaraVUnCom;
    o.site = extrato.Site;
    o.mensagemQRCode = extrato.MensagemQRCode;
    return o;
}

QByteArray ComandoCode128(const TPosPrinter& impressora, const QString& digitos)
{
    if (soTexto(impressora)) {
        return {};
    }
    // "{C" selects code set C, and each pair of digits becomes one byte with that value. For
    // example, "3512" gives the bytes 35 and 12. A trailing unpaired digit is not sent.
    QByteArray dados("{C");
    for (qsizetype i = 0; i + 1 < digitos.size(); i += 2) {
        dados += char(digitos.mid(i, 2).toInt());
    }
    QByteArray b;
    b += comando({GS, 'h', 50});  // height in dots
    b += comando({GS, 'w', 2});   // module width
    b += comando({GS, 'H', 0});   // no human-readable line: the key is printed above
    // 73 selects Code 128 with an explicit length, which counts the "{C" prefix as well.
    b += comando({GS, 'k', 73, int(dados.size())});
    b += dados;
    return b;
}

QByteArray BytesExtratoEscPos(const TDocumentoExtrato& doc, const TPosPrinter& impressora)
{
    const bool texto = soTexto(impressora);
    QByteArray b = impressora.ComandoInicializar();
    Estado e;
    auto ajusta = [&](int alinhamento, bool negrito, bool condensado) {
        if (texto) {
            return;
        }
        if (alinhamento != e.alinhamento) {
            b += comando({ESC, 'a', alinhamento});
            e.alinhamento = alinhamento;
        }
        if (negrito != e.negrito) {
            b += impressora.ComandoNegrito(negrito);
            e.negrito = negrito;
        }
        if (condensado != e.condensado) {
            b += comando({ESC, 'M', condensado ? 1 : 0});
            e.condensado = condensado;
        }
    };
    for (const TBlocoExtrato& bloco : doc.blocos) {
        switch (bloco.tipo) {
        case TBlocoExtrato::Tipo::Texto: {
            ajusta(numeroAlinhamento(bloco.alinhamento), bloco.negrito, bloco.condensado);
            const int largura = bloco.condensado ? doc.colunasCondensado : doc.colunas;
            // Only the text-only model pads with spaces. Other models rely on the ESC a command
            // sent by ajusta.
            b += impressora.Codificar(texto ? alinhaComEspacos(bloco.texto, bloco.alinhamento, largura) : bloco.texto);
            b += LF;
            break;
        }
        case TBlocoExtrato::Tipo::Separador:
            ajusta(0, false, false);
            // The dashes always span the normal-font width, whatever font the previous block used,
            // because ajusta resets to the normal font just before.
            b += QByteArray(doc.colunas, '-');
            b += LF;
            break;
        case TBlocoExtrato::Tipo::CodigoBarras:
            if (!texto) {
                ajusta(1, false, false);
                b += ComandoCode128(impressora, bloco.texto);
                b += LF;
            }
            break;
        case TBlocoExtrato::Tipo::QRCode:
            if (!texto) {
                ajusta(1, false, false);
                // The raster path encodes the text as UTF-8 and uses the printer's error level and
                // module width. The other path leaves the encoding to the printer's own QR
                // command.
                if (impressora.QRCodeImagem) {
                    b += RasterQRCodeEscPos(MatrizQRCode(bloco.texto.toUtf8(), impressora.QRCodeErrorLevel),
                                            impressora.QRCodeLarguraModulo);
                } else {
                    b += impressora.ComandoQRCode(bloco.texto);
                }
                b += LF;
            }
            break;
        }
    }
    // The printer is returned to left, not bold, normal font before the feed and cut, so the next
    // job starts from the state Estado assumes.
    ajusta(0, false, false);
    b += impressora.ComandoAvancarLinhas(impressora.LinhasEntreCupons);
    if (impressora.CortaPapel) {
        b += impressora.ComandoCorte();
    }
    return b;
}

void TSATExtratoESCPOS::ImprimirExtrato(const QByteArray& xml)
{
    imprime(*this, MontaExtratoVenda(leOuRecusa(xml), OpcoesExtratoEscPos(*this, false)));
}

void TSATExtratoESCPOS::ImprimirExtratoResumido(const QByteArray& xml)
{
    imprime(*this, MontaExtratoVenda(leOuRecusa(xml), OpcoesExtratoEscPos(*this, true)));
}

void TSATExtratoESCPOS::ImprimirExtratoCancelamento(const QByteArray& xmlVenda, const QByteArray& xmlCancelamento)
{
    imprime(*this, MontaExtratoCancelamento(leOuRecusa(xmlVenda), leOuRecusa(xmlCancelamento), OpcoesExtratoEscPos(*this, false)));
}

} // namespace pdv
