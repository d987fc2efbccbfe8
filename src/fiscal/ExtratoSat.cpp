/*
 * Turns the XML of a CF-e-SAT sale or cancellation into a laid-out receipt. LeCFe reads the bytes
 * into a tree of No and fills TDadosCFe. It refuses a DTD, malformed XML, a repeated single
 * element, a bad access key or a malformed amount. MontaExtratoVenda and MontaExtratoCancelamento
 * then drive a Montagem, whose section methods append TBlocoExtrato blocks (text, separators,
 * barcodes, QR code) to one TDocumentoExtrato in call order. Text is wrapped to the normal or the
 * condensed column count. Printers consume the blocks; textos() renders them as plain lines.
 */
#include "fiscal/ExtratoSat.h"

#include "fiscal/ReciboSat.h"
#include "fiscal/SatResposta.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace pdv {

namespace {

// Keeps every character QChar::isDigit accepts, which includes non-ASCII decimal digits; used to
// normalise CEP and CPF/CNPJ before they are formatted.
QString soDigitos(const QString& s)
{
    QString r;
    for (const QChar c : s) {
        if (c.isDigit()) {
            r += c;
        }
    }
    return r;
}

// Reorders the eight characters into day/month/year: positions 6–7, then 4–5, then 0–3, joined by
// slashes; any other length comes back unchanged.
QString dataBR(const QString& aaaammdd)
{
    if (aaaammdd.size() != 8) {
        return aaaammdd;
    }
    return aaaammdd.mid(6, 2) + QLatin1Char('/') + aaaammdd.mid(4, 2) + QLatin1Char('/') + aaaammdd.left(4);
}

// HHMMSS becomes HH:MM:SS, e.g. 143005 gives 14:30:05; any other length comes back unchanged.
QString horaBR(const QString& hhmmss)
{
    if (hhmmss.size() != 6) {
        return hhmmss;
    }
    return hhmmss.left(2) + QLatin1Char(':') + hhmmss.mid(2, 2) + QLatin1Char(':') + hhmmss.mid(4, 2);
}

// Splits a text into lines of at most `largura` characters at spaces; a word
// longer than a line is cut.
QStringList quebra(const QString& texto, int largura)
{
    QStringList linhas;
    // A width below 1 cannot hold a character, so the text is returned whole as one line.
    if (largura < 1) {
        return {texto};
    }
    // Each line break starts a new paragraph; simplified() collapses runs of whitespace, and a
    // blank paragraph produces no line at all.
    for (const QString& paragrafo : texto.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        QString atual;
        for (QString palavra : paragrafo.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // An overlong word first flushes the pending line, then is emitted in full-width
            // slices. For example, width 5 and the word ABCDEFGHIJKL emit ABCDE and FGHIJ, and KL
            // continues as an ordinary word.
            while (palavra.size() > largura) {
                if (!atual.isEmpty()) {
                    linhas << atual;
                    atual.clear();
                }
                linhas << palavra.left(largura);
                palavra = palavra.mid(largura);
            }
            if (atual.isEmpty()) {
                atual = palavra;
            } else if (atual.size() + 1 + palavra.size() <= largura) {
                atual += QLatin1Char(' ') + palavra;
            } else {
                linhas << atual;
                atual = palavra;
            }
        }
        if (!atual.isEmpty()) {
            linhas << atual;
        }
    }
    return linhas;
}

// Label at the left, value at the right; the label gives way when both do
// not fit.
QString esquerdaDireita(const QString& esquerda, const QString& direita, int largura)
{
    // espaco is the room left for the label after the value and one separating space. For example,
    // width 10 and an 8-character value leave 1 label character and 1 space of padding.
    const int espaco = largura - int(direita.size()) - 1;
    if (espaco < 0) {
        // The value alone is wider than the line minus one space, so the label is dropped and the
        // value is cut to the width.
        return direita.left(largura);
    }
    const QString e = esquerda.left(espaco);
    return e + QString(largura - e.size() - direita.size(), QLatin1Char(' ')) + direita;
}

using Tipo = TBlocoExtrato::Tipo;
using Alinha = TBlocoExtrato::Alinhamento;

// Accumulates the receipt in doc; each section method only appends, so the order in which the
// caller invokes them is the printed order.
class Montagem {
public:
    Montagem(const TOpcoesExtrato& o) : op(o)
    {
        // Fewer than 20 columns is raised to 20. Condensed lines get 4/3 as many columns, e.g. 48
        // gives 64, unless the printer has no condensed font; then they keep the normal count.
        doc.colunas = qMax(20, o.colunas);
        doc.colunasCondensado = o.semFonteCondensada ? doc.colunas : colunasCondensadas(doc.colunas);
    }

    void texto(const QString& t, Alinha a = Alinha::Esquerda, bool negrito = false, bool condensado = false)
    {
        doc.blocos << TBlocoExtrato{Tipo::Texto, t, a, negrito, condensado};
    }
    // Wrapped over as many lines as it needs.
    void paragrafo(const QString& t, Alinha a = Alinha::Esquerda, bool negrito = false, bool condensado = false)
    {
        for (const QString& l : quebra(t, condensado ? doc.colunasCondensado : doc.colunas)) {
            texto(l, a, negrito, condensado);
        }
    }
    void par(const QString& esquerda, const QString& direita, bool negrito = false, bool condensado = false)
    {
        texto(esquerdaDireita(esquerda, direita, condensado ? doc.colunasCondensado : doc.colunas), Alinha::Esquerda,
              negrito, condensado);
    }
    void separador() { doc.blocos << TBlocoExtrato{Tipo::Separador, {}, Alinha::Esquerda, false, false}; }
    // An empty text block, printed as one blank line.
    void branco() { texto(QString()); }

    void emitente(const TDadosCFe& d)
    {
        if (!d.emitXFant.trimmed().isEmpty()) {
            // With a trade name, that name is the bold heading and the legal name follows in
            // regular weight; without one, the legal name itself is bold.
            paragrafo(d.emitXFant, Alinha::Centro, true);
        }
        paragrafo(d.emitXNome, Alinha::Centro, d.emitXFant.trimmed().isEmpty());
        // Address parts are appended only when present. The UF, looked up from cUF, is attached
        // only after the municipality, so it is left out when xMun is empty.
        QString endereco = d.xLgr;
        if (!d.nro.isEmpty()) {
            endereco += QStringLiteral(", ") + d.nro;
        }
        if (!d.xCpl.isEmpty()) {
            endereco += QLatin1Char(' ') + d.xCpl;
        }
        if (!d.xBairro.isEmpty()) {
            endereco += QStringLiteral(" - ") + d.xBairro;
        }
        if (!d.xMun.isEmpty()) {
            endereco += QStringLiteral(" - ") + d.xMun;
            if (!d.uf().isEmpty()) {
                endereco += QLatin1Char('/') + d.uf();
            }
        }
        if (!d.CEP.isEmpty()) {
            endereco += QStringLiteral(" - CEP: ") + formataCep(d.CEP);
        }
        if (!endereco.trimmed().isEmpty()) {
            paragrafo(endereco, Alinha::Centro, false, true);
        }
        // The CNPJ label is printed even when the number is empty; FormataDocumento returns the
        // text as given when it is neither 11 nor 14 digits.
        QString ids = QStringLiteral("CNPJ: ") + FormataDocumento(d.emitCNPJ);
        if (!d.emitIE.isEmpty()) {
            ids += QStringLiteral(" IE: ") + d.emitIE;
        }
        if (!d.emitIM.isEmpty()) {
            ids += QStringLiteral(" IM: ") + d.emitIM;
        }
        paragrafo(ids, Alinha::Centro, false, true);
        separador();
    }

    void titulo(const TDadosCFe& d, bool cancelamento)
    {
        paragrafo(QStringLiteral("Extrato No. ") + d.nCFe, Alinha::Centro, true);
        texto(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"), Alinha::Centro, true);
        if (cancelamento) {
            texto(QStringLiteral("CANCELAMENTO"), Alinha::Centro, true);
        }
        // A test document gets the centred marker and three full-width rows of '>' so it cannot
        // pass as a valid receipt.
        if (d.teste()) {
            branco();
            texto(QStringLiteral("= T E S T E ="), Alinha::Centro, true);
            branco();
            for (int i = 0; i < 3; ++i) {
                texto(QString(doc.colunas, QLatin1Char('>')));
            }
        }
        separador();
    }

    void consumidor(const TDadosCFe& d)
    {
        // Without a consumer document there is neither the line nor its separator.
        if (!d.destDocumento.isEmpty()) {
            paragrafo(QStringLiteral("CPF/CNPJ do Consumidor: ") + FormataDocumento(d.destDocumento));
            separador();
        }
    }

    void itens(const TDadosCFe& d)
    {
        // The tax column in the header and the bracketed per-item value appear as soon as any one
        // item carries vItem12741.
        const bool comTributo = std::any_of(d.itens.begin(), d.itens.end(), [](const TItemCFe& i) { return i.temVItem12741; });
        // Item lines are printed condensed, so every width here uses the condensed column count.
        const int w = doc.colunasCondensado;
        paragrafo(comTributo ? QStringLiteral("# COD DESC QTD UN VL UN R$ (VL TR R$)* VL ITEM R$")
                             : QStringLiteral("# COD DESC QTD UN VL UN R$ VL ITEM R$"),
                  Alinha::Esquerda, true, true);
        separador();
        for (const TItemCFe& i : d.itens) {
            // nItem is zero-padded to three digits, e.g. 7 gives 007.
            const QString numero = QStringLiteral("%1").arg(i.nItem, 3, 10, QLatin1Char('0'));
            // Quantity and unit price take as many decimals as their masks give, while the item
            // value always shows 2.
            QString valores = FormataComMascara(i.qCom, op.mascaraQCom) + QLatin1Char(' ') + i.uCom + QStringLiteral(" X ")
                              + FormataComMascara(i.vUnCom, op.mascaraVUnCom);
            if (i.temVItem12741) {
                valores += QStringLiteral(" (") + i.vItem12741.toStringBR(2) + QLatin1Char(')');
            }
            const QString vProd = i.vProd.toStringBR(2);
            if (op.umaLinha) {
                // Number, code and as much of the description as leaves room
                // for quantity, unit, price and value.
                const QString direita = valores + QLatin1Char(' ') + vProd;
                const QString inicio = numero + QLatin1Char(' ') + i.cProd + QLatin1Char(' ') + i.xProd;
                texto(esquerdaDireita(inicio, direita, w), Alinha::Esquerda, false, true);
            } else {
                // Two-line layout: the number, code and description are wrapped first, then
                // quantity, price and value are right-aligned on their own line.
                paragrafo(numero + QLatin1Char(' ') + i.cProd + QLatin1Char(' ') + i.xProd, Alinha::Esquerda, false, true);
                par(QString(), valores + QLatin1Char(' ') + vProd, false, true);
            }
            // An adjustment prints only when non-zero, with the sign chosen by the caller; quantia
            // refuses a minus sign, so the stored amounts are never negative.
            auto extra = [&](const QString& rotulo, Money valor, bool negativo) {
                if (!valor.isZero()) {
                    par(rotulo, (negativo ? QStringLiteral("-") : QStringLiteral("+")) + valor.toStringBR(2), false, true);
                }
            };
            extra(QStringLiteral("desconto sobre item"), i.vDesc, true);
            extra(QStringLiteral("rateio de desconto sobre subtotal"), i.vRatDesc, true);
            extra(QStringLiteral("acréscimo sobre item"), i.vOutro, false);
            extra(QStringLiteral("rateio de acréscimo sobre subtotal"), i.vRatAcr, false);
            // An ISSQN item always shows its calculation base, even when it is zero, but shows the
            // deduction only when it is non-zero.
            if (i.issqn) {
                if (!i.vDeducISSQN.isZero()) {
                    par(QStringLiteral("dedução para ISSQN"), QStringLiteral("-") + i.vDeducISSQN.toStringBR(2), false, true);
                }
                par(QStringLiteral("base de cálculo ISSQN"), i.vBCISSQN.toStringBR(2), false, true);
            }
        }
        separador();
    }

    void totais(const TDadosCFe& d)
    {
        // The breakdown from gross item total to final total appears only when some discount or
        // surcharge is non-zero; otherwise TOTAL R$ stands alone. Gross is zero when ICMSTot is
        // absent.
        const bool ajustes = !d.vDesc.isZero() || !d.vOutro.isZero() || !d.vDescSubtot.isZero() || !d.vAcresSubtot.isZero();
        if (ajustes) {
            par(QStringLiteral("Total bruto de itens"), d.vProd.toStringBR(2));
            if (!d.vDesc.isZero()) {
                par(QStringLiteral("Total de descontos sobre item"), QStringLiteral("-") + d.vDesc.toStringBR(2));
            }
            if (!d.vOutro.isZero()) {
                par(QStringLiteral("Total de acréscimos sobre item"), QStringLiteral("+") + d.vOutro.toStringBR(2));
            }
            if (!d.vDescSubtot.isZero()) {
                par(QStringLiteral("Desconto sobre subtotal"), QStringLiteral("-") + d.vDescSubtot.toStringBR(2));
            }
            if (!d.vAcresSubtot.isZero()) {
                par(QStringLiteral("Acréscimo sobre subtotal"), QStringLiteral("+") + d.vAcresSubtot.toStringBR(2));
            }
        }
        par(QStringLiteral("TOTAL R$"), d.vCFe.toStringBR(2), true);
    }

    void pagamentos(const TDadosCFe& d)
    {
        for (const TPagamentoCFe& p : d.pagamentos) {
            // DescricaoMeioPagamento turns an unknown code into Outros, so every payment gets a
            // label.
            par(DescricaoMeioPagamento(p.cMP), p.vMP.toStringBR(2));
        }
        // Change is printed only when non-zero; the separator after the payments is printed
        // regardless.
        if (!d.vTroco.isZero()) {
            par(QStringLiteral("Troco R$"), d.vTroco.toStringBR(2));
        }
        separador();
    }

    void observacoes(const TDadosCFe& d, bool resumido)
    {
        if (!d.obsFisco.isEmpty()) {
            texto(QStringLiteral("OBSERVAÇÕES DO FISCO"), Alinha::Esquerda, true);
            for (const TObsFiscoCFe& o : d.obsFisco) {
                paragrafo(o.xCampo + QStringLiteral(": ") + o.xTexto, Alinha::Esquerda, false, true);
            }
            separador();
        }
        if (d.temEntrega) {
            texto(QStringLiteral("DADOS PARA ENTREGA"), Alinha::Esquerda, true);
            QString e = d.entXLgr;
            if (!d.entNro.isEmpty()) {
                e += QStringLiteral(", ") + d.entNro;
            }
            if (!d.entXCpl.isEmpty()) {
                e += QLatin1Char(' ') + d.entXCpl;
            }
            if (!d.entXBairro.isEmpty()) {
                e += QStringLiteral(" - ") + d.entXBairro;
            }
            if (!d.entXMun.isEmpty()) {
                e += QStringLiteral(" - ") + d.entXMun;
            }
            if (!d.entUF.isEmpty()) {
                e += QLatin1Char('/') + d.entUF;
            }
            paragrafo(QStringLiteral("Endereço: ") + e, Alinha::Esquerda, false, true);
            if (!d.destXNome.isEmpty()) {
                paragrafo(QStringLiteral("Destinatário: ") + d.destXNome, Alinha::Esquerda, false, true);
            }
            separador();
        }
        // The per-item tax footnote refers to the item lines, which the summary receipt leaves
        // out, so it is suppressed there.
        const bool comTributoItem =
            !resumido && std::any_of(d.itens.begin(), d.itens.end(), [](const TItemCFe& i) { return i.temVItem12741; });
        // The contributor section needs non-blank infCpl or a present vCFeLei12741; the item
        // footnote is printed only inside it.
        if (!d.infCpl.trimmed().isEmpty() || d.temVCFeLei12741) {
            texto(QStringLiteral("OBSERVAÇÕES DO CONTRIBUINTE"), Alinha::Esquerda, true);
            if (!d.infCpl.trimmed().isEmpty()) {
                paragrafo(d.infCpl, Alinha::Esquerda, false, true);
            }
            if (d.temVCFeLei12741) {
                par(QStringLiteral("Valor aproximado dos tributos deste cupom"), d.vCFeLei12741.toStringBR(2), false, true);
                texto(QStringLiteral("(Lei Fed. 12.741/2012)"), Alinha::Esquerda, false, true);
            }
            if (comTributoItem) {
                paragrafo(QStringLiteral("*Valor aproximado dos tributos do item"), Alinha::Esquerda, false, true);
            }
            separador();
        }
    }

    // SAT number, date, key, barcode, QR code.
    void blocoSat(const TDadosCFe& d, bool dica)
    {
        paragrafo(QStringLiteral("SAT No. ") + d.nserieSAT, Alinha::Centro, true);
        paragrafo(dataBR(d.dEmi) + QStringLiteral(" - ") + horaBR(d.hEmi), Alinha::Centro);
        // A 44-digit key gives 11 groups of four and 10 spaces: 54 characters.
        const QString grupos = ChaveEmGrupos(d.chave);
        // Condensed when it does not fit a normal line; in two lines of 6 and
        // 5 groups when it fits no line at all.
        const bool condensada = grupos.size() > doc.colunas;
        // For example, on 48 columns the 54 characters do not fit, so the key is condensed and
        // fits the 64 condensed columns on one line. On 32 columns even the 42 condensed ones are
        // too few, so it splits into two lines.
        if (grupos.size() <= (condensada ? doc.colunasCondensado : doc.colunas)) {
            texto(grupos, Alinha::Centro, false, condensada);
        } else {
            // left(29) is the first 6 groups (24 digits and 5 spaces); mid(30) skips the space
            // after them and takes the remaining 5 groups.
            texto(grupos.left(29), Alinha::Centro, false, condensada);
            texto(grupos.mid(30), Alinha::Centro, false, condensada);
        }
        branco();
        // 44 digits in one Code 128 need the width of an 80 mm roll; on
        // narrower paper the key goes in two barcodes of 22.
        if (doc.colunas >= 48) {
            doc.blocos << TBlocoExtrato{Tipo::CodigoBarras, d.chave, Alinha::Centro, false, false};
        } else {
            // Both halves have 22 digits, an even count, which code set C needs.
            doc.blocos << TBlocoExtrato{Tipo::CodigoBarras, d.chave.left(22), Alinha::Centro, false, false};
            doc.blocos << TBlocoExtrato{Tipo::CodigoBarras, d.chave.mid(22), Alinha::Centro, false, false};
        }
        if (op.imprimeQRCode) {
            branco();
            doc.blocos << TBlocoExtrato{Tipo::QRCode, DadosQRCodeCFe(d), Alinha::Centro, false, false};
            // dica is false for the sale part of a cancellation receipt, so the QR hint prints
            // once, under the cancellation's QR code.
            if (dica && !op.mensagemQRCode.isEmpty()) {
                paragrafo(op.mensagemQRCode, Alinha::Centro, false, true);
            }
        }
    }

    void rodape()
    {
        // The footer is only the configured site, and only when it is not blank.
        if (!op.site.trimmed().isEmpty()) {
            paragrafo(op.site, Alinha::Centro, false, true);
        }
    }

    static QString formataCep(const QString& cep)
    {
        const QString d = soDigitos(cep);
        // Exactly 8 digits get the hyphen after the fifth, e.g. 12345678 gives 12345-678; anything
        // else is printed as written.
        return d.size() == 8 ? d.left(5) + QLatin1Char('-') + d.mid(5) : cep;
    }

    // A reference to the caller's options, so a Montagem must not outlive them.
    const TOpcoesExtrato& op;
    TDocumentoExtrato doc;
};

} // namespace

// Test when tpAmb is 2, or when the AC signature matches kSignACTeste after trimming.
bool TDadosCFe::teste() const { return tpAmb == QLatin1String("2") || signAC.trimmed() == kSignACTeste; }

QString TDadosCFe::uf() const
{
    // Keyed by the two-character cUF; an unknown or empty code gives an empty string, which
    // emitente then leaves out.
    static const QHash<QString, QString> ufs = {
        {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
        {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
        {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
        {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"},
    };
    return ufs.value(cUF);
}

namespace {

// One element of the document: its attributes, its own text (every text
// piece directly inside it, joined: a comment or CDATA section does not cut
// a value short) and its child elements.
struct No {
    QString nome;
    QXmlStreamAttributes atributos;
    QString texto;
    QList<No> filhos;

    // Direct children only, in document order; the pointers point into filhos and stay valid while
    // this No is not modified.
    QList<const No*> todos(const char* n) const
    {
        QList<const No*> r;
        for (const No& f : filhos) {
            if (f.nome == QLatin1String(n)) {
                r << &f;
            }
        }
        return r;
    }
    // The only child named `n`; null when there is none, refused when there
    // are more (the document would say two things).
    const No* um(const char* n) const
    {
        const auto t = todos(n);
        if (t.size() > 1) {
            throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: mais de um elemento %1 em %2.").arg(QLatin1String(n), nome));
        }
        return t.isEmpty() ? nullptr : t.first();
    }
    QString txt(const char* n) const
    {
        const No* f = um(n);
        return f ? f->texto : QString();
    }
    // Empty when the attribute is absent, so presence and emptiness cannot be told apart here.
    QString attr(const char* n) const { return atributos.value(QLatin1String(n)).toString(); }
};

[[noreturn]] void invalido(const QString& motivo)
{
    throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: %1").arg(motivo));
}

No leArvore(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    No raiz;
    // pilha holds the open elements from the root down. A new child is appended to the top
    // element's filhos and then pointed to in place. That append may move the top element's
    // earlier children, which is harmless because they are all closed and no longer on the stack.
    QList<No*> pilha;
    bool temRaiz = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            // Any DTD refuses the whole document; invalido never returns, so the case does not
            // fall through.
            invalido(QStringLiteral("o documento traz uma DTD."));
        case QXmlStreamReader::StartElement: {
            No novo{r.name().toString(), r.attributes(), {}, {}};
            if (pilha.isEmpty()) {
                raiz = std::move(novo);
                temRaiz = true;
                pilha << &raiz;
            } else {
                pilha.last()->filhos << std::move(novo);
                pilha << &pilha.last()->filhos.last();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // The reader reports mismatched end tags as errors, so each EndElement pops the
            // element its StartElement pushed.
            pilha.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Text outside every element is ignored; inside, pieces accumulate on the innermost
            // open element.
            if (!pilha.isEmpty()) {
                pilha.last()->texto += r.text();
            }
            break;
        default:
            break;
        }
    }
    // Errors are checked only after the loop, because readNext stops at the first one; the message
    // names the line where reading stopped.
    if (r.hasError()) {
        invalido(QStringLiteral("XML inválido (%1, linha %2).").arg(r.errorString()).arg(r.lineNumber()));
    }
    // An empty input or one without any element is refused here.
    if (!temRaiz) {
        invalido(QStringLiteral("documento vazio."));
    }
    return raiz;
}

bool digitosAscii(const QString& s, qsizetype n)
{
    // Exactly n characters, all ASCII 0–9; with n 0 an empty string passes.
    if (s.size() != n) {
        return false;
    }
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// "CFe" + 44 ASCII digits whose last is the check digit of the others: the
// 44 digits.
QString chaveDoAtributo(const QString& id, const char* campo)
{
    // The Id must be 47 characters. The check digit is computed over the first 43 key digits and
    // compared with the last character, index 46, minus '0'.
    if (!id.startsWith(QLatin1String("CFe")) || !digitosAscii(id.mid(3), 44)
        || DigitoChaveCFe(id.mid(3, 43)) != id.at(46).unicode() - '0') {
        // Only the first 60 characters of a bad Id are quoted in the message.
        invalido(QStringLiteral("chave de acesso inválida em %1 (\"%2\").").arg(QLatin1String(campo), id.left(60)));
    }
    return id.mid(3);
}

// An amount of the layout: ASCII digits, a dot and exactly `casas` decimals
// (one of them), never negative. Anything else is refused: a receipt must
// not print a total the document does not say.
Money quantia(const QString& texto, const QString& campo, std::initializer_list<int> casas = {2})
{
    // For example, with casas {2}, "12.50" gives ponto 2, integer part "12" and fraction "50". The
    // fraction is padded right to "5000" and added to 12 × kUnitsPerOne.
    const qsizetype ponto = texto.indexOf(QLatin1Char('.'));
    const QString inteira = texto.left(ponto);
    const QString fracao = ponto < 0 ? QString() : texto.mid(ponto + 1);
    bool casasOk = false;
    for (int c : casas) {
        casasOk = casasOk || fracao.size() == c;
    }
    // ponto below 1 rejects a missing dot and a leading dot; signs, commas and spaces fail the
    // digit checks, and more than 12 integer digits is refused.
    if (ponto < 1 || !casasOk || inteira.size() > 12 || !digitosAscii(inteira, inteira.size())
        || !digitosAscii(fracao, fracao.size())) {
        invalido(QStringLiteral("valor inválido em %1 (\"%2\").").arg(campo, texto.left(40)));
    }
    return Money::fromUnits(inteira.toLongLong() * Money::kUnitsPerOne + fracao.leftJustified(4, QLatin1Char('0')).toLongLong());
}

// The amount of an optional element: zero when absent.
Money quantiaOpcional(const No* pai, const char* nome, const QString& onde, bool* presente = nullptr)
{
    // An absent element gives zero with *presente false; a present but malformed one is refused,
    // not zeroed, and a repeated one is refused by um.
    const No* e = pai ? pai->um(nome) : nullptr;
    if (presente) {
        *presente = e != nullptr;
    }
    return e ? quantia(e->texto, onde + QLatin1Char('/') + QLatin1String(nome)) : Money();
}

} // namespace

TDadosCFe LeCFe(const QByteArray& xml)
{
    const No raiz = leArvore(xml);
    TDadosCFe d;
    // Only a CFe or CFeCanc root is accepted; the root name alone decides whether the document is
    // a cancellation.
    if (raiz.nome != QLatin1String("CFe") && raiz.nome != QLatin1String("CFeCanc")) {
        invalido(QStringLiteral("o documento não é um CF-e (raiz \"%1\").").arg(raiz.nome));
    }
    d.cancelamento = raiz.nome == QLatin1String("CFeCanc");
    const auto infs = raiz.todos("infCFe");
    // Exactly one infCFe is accepted: zero or two are refused.
    if (infs.size() != 1) {
        invalido(QStringLiteral("o documento deve ter um infCFe (tem %1).").arg(infs.size()));
    }
    const No& inf = *infs.first();
    // A missing Id gets its own message before the key's format is checked.
    if (inf.attr("Id").isEmpty()) {
        invalido(QStringLiteral("o documento não tem a chave de acesso."));
    }
    d.chave = chaveDoAtributo(inf.attr("Id"), "infCFe/@Id");
    if (d.cancelamento) {
        // A cancellation also carries the sold document's key in chCanc, validated the same way.
        d.chaveCancelada = chaveDoAtributo(inf.attr("chCanc"), "infCFe/@chCanc");
    }

    // A missing ide, emit, dest or entrega leaves its fields empty rather than refusing the
    // document.
    if (const No* ide = inf.um("ide")) {
        d.cUF = ide->txt("cUF");
        d.nserieSAT = ide->txt("nserieSAT");
        d.nCFe = ide->txt("nCFe");
        d.dEmi = ide->txt("dEmi");
        d.hEmi = ide->txt("hEmi");
        d.tpAmb = ide->txt("tpAmb");
        d.signAC = ide->txt("signAC");
        d.assinaturaQRCODE = ide->txt("assinaturaQRCODE");
    }
    if (const No* emit = inf.um("emit")) {
        d.emitCNPJ = emit->txt("CNPJ");
        d.emitXNome = emit->txt("xNome");
        d.emitXFant = emit->txt("xFant");
        d.emitIE = emit->txt("IE");
        d.emitIM = emit->txt("IM");
        if (const No* end = emit->um("enderEmit")) {
            d.xLgr = end->txt("xLgr");
            d.nro = end->txt("nro");
            d.xCpl = end->txt("xCpl");
            d.xBairro = end->txt("xBairro");
            d.xMun = end->txt("xMun");
            d.CEP = end->txt("CEP");
        }
    }
    if (const No* dest = inf.um("dest")) {
        // CPF takes precedence over CNPJ whenever a CPF element exists, even an empty one.
        d.destDocumento = (dest->um("CPF") ? dest->txt("CPF") : dest->txt("CNPJ")).trimmed();
        d.destXNome = dest->txt("xNome");
    }
    if (const No* ent = inf.um("entrega")) {
        d.temEntrega = true;
        d.entXLgr = ent->txt("xLgr");
        d.entNro = ent->txt("nro");
        d.entXCpl = ent->txt("xCpl");
        d.entXBairro = ent->txt("xBairro");
        d.entXMun = ent->txt("xMun");
        d.entUF = ent->txt("UF");
    }
    for (const No* det : inf.todos("det")) {
        TItemCFe item;
        // A non-numeric or missing nItem becomes 0.
        item.nItem = det->attr("nItem").toInt();
        const QString onde = QStringLiteral("det[%1]").arg(item.nItem);
        if (const No* prod = det->um("prod")) {
            item.cProd = prod->txt("cProd");
            item.xProd = prod->txt("xProd");
            item.uCom = prod->txt("uCom");
            // The decimals are strict: quantity needs exactly 4, unit price 2 or 3, item value 2.
            item.qCom = quantia(prod->txt("qCom"), onde + QStringLiteral("/prod/qCom"), {4});
            item.vUnCom = quantia(prod->txt("vUnCom"), onde + QStringLiteral("/prod/vUnCom"), {2, 3});
            item.vProd = quantia(prod->txt("vProd"), onde + QStringLiteral("/prod/vProd"));
            item.vDesc = quantiaOpcional(prod, "vDesc", onde);
            item.vOutro = quantiaOpcional(prod, "vOutro", onde);
            item.vItem = quantiaOpcional(prod, "vItem", onde);
            item.vRatDesc = quantiaOpcional(prod, "vRatDesc", onde);
            item.vRatAcr = quantiaOpcional(prod, "vRatAcr", onde);
        } else {
            // A det without prod refuses the whole document.
            invalido(QStringLiteral("%1 sem prod.").arg(onde));
        }
        if (const No* imp = det->um("imposto")) {
            // temVItem12741 records presence, so an explicit 0.00 still turns on the tax column
            // and footnote.
            item.vItem12741 = quantiaOpcional(imp, "vItem12741", onde, &item.temVItem12741);
            if (const No* iss = imp->um("ISSQN")) {
                item.issqn = true;
                item.vDeducISSQN = quantiaOpcional(iss, "vDeducISSQN", onde);
                item.vBCISSQN = quantiaOpcional(iss, "vBC", onde);
            }
        }
        d.itens << item;
    }
    const No* total = inf.um("total");
    // vCFe is the one total the document must carry.
    if (!total || !total->um("vCFe")) {
        invalido(QStringLiteral("o documento não tem o valor total (vCFe)."));
    }
    // The exact text is kept so the QR code carries the total as the document wrote it.
    d.vCFeTexto = total->txt("vCFe");
    d.vCFe = quantia(d.vCFeTexto, QStringLiteral("total/vCFe"));
    if (const No* icms = total->um("ICMSTot")) {
        d.vProd = quantiaOpcional(icms, "vProd", QStringLiteral("total/ICMSTot"));
        d.vDesc = quantiaOpcional(icms, "vDesc", QStringLiteral("total/ICMSTot"));
        d.vOutro = quantiaOpcional(icms, "vOutro", QStringLiteral("total/ICMSTot"));
    }
    if (const No* da = total->um("DescAcrEntr")) {
        d.vDescSubtot = quantiaOpcional(da, "vDescSubtot", QStringLiteral("total/DescAcrEntr"));
        d.vAcresSubtot = quantiaOpcional(da, "vAcresSubtot", QStringLiteral("total/DescAcrEntr"));
    }
    d.vCFeLei12741 = quantiaOpcional(total, "vCFeLei12741", QStringLiteral("total"), &d.temVCFeLei12741);
    if (const No* pgto = inf.um("pgto")) {
        for (const No* mp : pgto->todos("MP")) {
            // Each MP needs a valid vMP; cMP is trimmed so the payment description lookup matches.
            d.pagamentos << TPagamentoCFe{mp->txt("cMP").trimmed(), quantia(mp->txt("vMP"), QStringLiteral("pgto/MP/vMP"))};
        }
        d.vTroco = quantiaOpcional(pgto, "vTroco", QStringLiteral("pgto"));
    }
    // The tax authority's notes: under infCFe from 2017, under infAdic before.
    QList<const No*> obs = inf.todos("obsFisco");
    if (const No* adic = inf.um("infAdic")) {
        d.infCpl = adic->txt("infCpl");
        // Notes from both places are printed, those under infCFe first.
        obs << adic->todos("obsFisco");
    }
    for (const No* o : obs) {
        d.obsFisco << TObsFiscoCFe{o->attr("xCampo"), o->txt("xTexto")};
    }
    return d;
}

QString DadosQRCodeCFe(const TDadosCFe& d)
{
    // vCFe goes as the document writes it: two decimals and a dot.
    const QString total = d.vCFeTexto.isEmpty() ? d.vCFe.toString(2).replace(QLatin1Char(','), QLatin1Char('.')) : d.vCFeTexto;
    // Five fields joined by '|': key, date and time run together, total, consumer document and
    // signature. An empty consumer document leaves two adjacent bars.
    return QStringList{d.chave, d.dEmi + d.hEmi, total, d.destDocumento, d.assinaturaQRCODE}.join(QLatin1Char('|'));
}

QString ChaveEmGrupos(const QString& chave)
{
    QStringList grupos;
    // Groups of four from the left; a length that is not a multiple of 4 leaves a shorter last
    // group.
    for (qsizetype i = 0; i < chave.size(); i += 4) {
        grupos << chave.mid(i, 4);
    }
    return grupos.join(QLatin1Char(' '));
}

QString DescricaoMeioPagamento(const QString& cMP)
{
    static const QHash<QString, QString> meios = {
        {"01", QStringLiteral("Dinheiro")},
        {"02", QStringLiteral("Cheque")},
        {"03", QStringLiteral("Cartão de Crédito")},
        {"04", QStringLiteral("Cartão de Débito")},
        {"05", QStringLiteral("Crédito Loja")},
        {"10", QStringLiteral("Vale Alimentação")},
        {"11", QStringLiteral("Vale Refeição")},
        {"12", QStringLiteral("Vale Presente")},
        {"13", QStringLiteral("Vale Combustível")},
        {"15", QStringLiteral("Boleto Bancário")},
        {"16", QStringLiteral("Depósito Bancário")},
        {"17", QStringLiteral("Pagamento Instantâneo (PIX)")},
        {"18", QStringLiteral("Transferência bancária, Carteira Digital")},
        {"19", QStringLiteral("Programa de fidelidade, Cashback, Crédito Virtual")},
        {"99", QStringLiteral("Outros")},
    };
    // Unknown codes, the empty one included, map to Outros.
    return meios.value(cMP, QStringLiteral("Outros"));
}

QString FormataDocumento(const QString& digitos)
{
    const QString d = soDigitos(digitos);
    // Eleven digits are formatted as a CPF and fourteen as a CNPJ; any other count returns the
    // original text, not the stripped digits.
    if (d.size() == 11) {
        return d.left(3) + QLatin1Char('.') + d.mid(3, 3) + QLatin1Char('.') + d.mid(6, 3) + QLatin1Char('-') + d.mid(9);
    }
    if (d.size() == 14) {
        return d.left(2) + QLatin1Char('.') + d.mid(2, 3) + QLatin1Char('.') + d.mid(5, 3) + QLatin1Char('/') + d.mid(8, 4)
               + QLatin1Char('-') + d.mid(12);
    }
    return digitos;
}

QString FormataComMascara(Money valor, const QString& mascara)
{
    // Decimals are the characters after the last '.', or after the last ',' when there is none.
    // For example, the mask ",0.000" gives 3; only this count is used.
    qsizetype sep = mascara.lastIndexOf(QLatin1Char('.'));
    if (sep < 0) {
        sep = mascara.lastIndexOf(QLatin1Char(','));
    }
    const int decimais = sep < 0 ? 0 : int(mascara.size() - sep - 1);
    // The decimal count is clamped to 0..4, so a mask without a separator gives whole numbers.
    return valor.toStringBR(qBound(0, decimais, 4));
}

// Integer division rounds down, e.g. 48 gives 64 and 40 gives 53.
int colunasCondensadas(int colunas) { return colunas * 4 / 3; }

QStringList TDocumentoExtrato::textos() const
{
    QStringList linhas;
    for (const TBlocoExtrato& b : blocos) {
        switch (b.tipo) {
        case TBlocoExtrato::Tipo::Texto:
            linhas << b.texto;
            break;
        case TBlocoExtrato::Tipo::Separador:
            // Separators are drawn as dashes at the normal column width, and barcodes and QR codes
            // as bracketed placeholders showing their data.
            linhas << QString(colunas, QLatin1Char('-'));
            break;
        case TBlocoExtrato::Tipo::CodigoBarras:
            linhas << QStringLiteral("[Code 128: %1]").arg(b.texto);
            break;
        case TBlocoExtrato::Tipo::QRCode:
            linhas << QStringLiteral("[QR Code: %1]").arg(b.texto);
            break;
        }
    }
    return linhas;
}

TDocumentoExtrato MontaExtratoVenda(const TDadosCFe& venda, const TOpcoesExtrato& opcoes)
{
    // A cancellation document is refused here; it needs MontaExtratoCancelamento.
    if (venda.cancelamento) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: o documento é um cancelamento, não uma venda."));
    }
    Montagem m(opcoes);
    m.emitente(venda);
    m.titulo(venda, false);
    m.consumidor(venda);
    // The summary receipt leaves out only the item lines; every other section keeps the same
    // order.
    if (!opcoes.resumido) {
        m.itens(venda);
    }
    m.totais(venda);
    m.pagamentos(venda);
    m.observacoes(venda, opcoes.resumido);
    m.blocoSat(venda, true);
    m.rodape();
    return m.doc;
}

TDocumentoExtrato MontaExtratoCancelamento(const TDadosCFe& venda, const TDadosCFe& cancelamento,
                                           const TOpcoesExtrato& opcoes)
{
    // The sale must not be a cancellation and the second document must be one.
    if (venda.cancelamento || !cancelamento.cancelamento) {
        throw TErroImpressora(
            QStringLiteral("Extrato do CF-e-SAT: o cancelamento precisa do CF-e da venda e do CF-e de cancelamento."));
    }
    // The key match is checked only when chaveCancelada is set.
    if (!cancelamento.chaveCancelada.isEmpty() && cancelamento.chaveCancelada != venda.chave) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: o cancelamento %1 não é da venda %2.")
                                  .arg(cancelamento.chave, venda.chave));
    }
    Montagem m(opcoes);
    m.emitente(venda);
    // The emitter comes from the sale, while the number and test marker come from the
    // cancellation.
    m.titulo(cancelamento, true);
    const QString tituloVenda = QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO");
    // A heading is condensed only when it is wider than a normal line; on 48 columns both
    // headings, of 42 and 48 characters, stay normal.
    m.texto(tituloVenda, TBlocoExtrato::Alinhamento::Centro, true, tituloVenda.size() > m.doc.colunas);
    m.branco();
    if (!venda.destDocumento.isEmpty()) {
        m.paragrafo(QStringLiteral("CPF/CNPJ do Consumidor: ") + FormataDocumento(venda.destDocumento));
    }
    m.par(QStringLiteral("TOTAL R$"), venda.vCFe.toStringBR(2), true);
    m.branco();
    // The sale's SAT block without the QR hint comes first, then the cancellation's block with it.
    m.blocoSat(venda, false);
    m.separador();
    const QString tituloCanc = QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO");
    m.texto(tituloCanc, TBlocoExtrato::Alinhamento::Centro, true, tituloCanc.size() > m.doc.colunas);
    m.branco();
    m.blocoSat(cancelamento, true);
    m.rodape();
    return m.doc;
}

} // namespace pdv
