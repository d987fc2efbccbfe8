/*
 * Paints the laid-out receipt blocks on one page sized to fit them and sends that page to a folder
 * as a PDF or to a CUPS queue. Medidas derives a monospace font from the printable width, so that
 * a line of `colunas` characters fills it. alturaBloco gives each block's height and is shared by
 * TamanhoPaginaExtratoMm and pinta, so the page is exactly as long as what gets drawn.
 * ImprimeExtratoPagina resolves the destination; GravaExtratoPdf or imprimeNaFila then set the
 * page layout before pintaNoDispositivo paints through PintaExtrato.
 */
#include "ui/ExtratoPagina.h"

#include "common/Clock.h"
#include "common/Impressora.h"
#include "fiscal/CodigoBarras.h"
#include "fiscal/ExtratoPagina.h"
#include "fiscal/ReciboSat.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

namespace pdv::ui {

namespace {

constexpr double kMmPorPolegada = 25.4;
constexpr double kAlturaBarrasMm = 10.0;
constexpr double kLadoQRMm = 32.0;
constexpr double kEspacoSimboloMm = 1.5;

// Negative configured margins count as 0; for example, -3 gives 0.
double margem(int valor) { return qMax(0, valor); }

// The font and line height of one painting; lengths in millimetres.
struct Medidas {
    Medidas(double larguraUtilMm) : largura(larguraUtilMm)
    {
        // The font is measured once at 100 pt only to get the ratio of line spacing to character
        // advance; fonte() rescales it per device and column count.
        normal = QFont(QStringLiteral("DejaVu Sans Mono"));
        normal.setStyleHint(QFont::Monospace);
        normal.setPointSizeF(100.0);
        const QFontMetricsF fm(normal);
        linhaSobreAvanco = fm.lineSpacing() / fm.horizontalAdvance(QLatin1Char('M'));
    }
    // A line of `colunas` characters fills the printable width; its height
    // follows the character width.
    double alturaLinhaMm(int colunas) const { return largura / colunas * linhaSobreAvanco; }
    // The font whose characters put `colunas` of them on the width, measured
    // on the device it paints on.
    QFont fonte(QPaintDevice* dispositivo, double dpi, int colunas, bool negrito) const
    {
        QFont f = normal;
        f.setBold(negrito);
        // avanco100 is the device-pixel width of "M" at 100 pt, and the point size is scaled
        // linearly to reach alvoPx. Example: 72 mm, 300 dpi and 48 columns give about 17.72 px; if
        // avanco100 is 120 px, the size becomes about 14.76 pt.
        const double avanco100 = QFontMetricsF(f, dispositivo).horizontalAdvance(QLatin1Char('M'));
        const double alvoPx = largura / kMmPorPolegada * dpi / colunas;
        f.setPointSizeF(100.0 * alvoPx / avanco100);
        return f;
    }

    double largura;
    QFont normal;
    double linhaSobreAvanco = 1.2;
};

// Separators always use the normal column count. Symbols reserve their drawn height plus a fixed
// gap, and the QR side is capped at the printable width.
double alturaBloco(const TBlocoExtrato& b, const TDocumentoExtrato& doc, const Medidas& m)
{
    switch (b.tipo) {
    case TBlocoExtrato::Tipo::Texto:
        return m.alturaLinhaMm(b.condensado ? doc.colunasCondensado : doc.colunas);
    case TBlocoExtrato::Tipo::Separador:
        return m.alturaLinhaMm(doc.colunas);
    case TBlocoExtrato::Tipo::CodigoBarras:
        return kAlturaBarrasMm + kEspacoSimboloMm;
    case TBlocoExtrato::Tipo::QRCode:
        return qMin(kLadoQRMm, m.largura) + kEspacoSimboloMm;
    }
    return 0;
}

// Paints the document with the painter's origin at the top-left corner of
// the printable area, `dpi` device units per inch.
void pinta(QPainter& p, double dpi, const TDocumentoExtrato& doc, const Medidas& m)
{
    // Converts millimetres to device units; for example, 25.4 mm at 300 dpi is 300 units.
    const auto px = [dpi](double mm) { return mm / kMmPorPolegada * dpi; };
    const double larguraPx = px(m.largura);
    double y = 0;
    p.setPen(Qt::black);
    for (const TBlocoExtrato& b : doc.blocos) {
        const double altura = px(alturaBloco(b, doc, m));
        switch (b.tipo) {
        case TBlocoExtrato::Tipo::Texto:
        case TBlocoExtrato::Tipo::Separador: {
            const bool condensado = b.tipo == TBlocoExtrato::Tipo::Texto && b.condensado;
            const int colunas = condensado ? doc.colunasCondensado : doc.colunas;
            p.setFont(m.fonte(p.device(), dpi, colunas, b.negrito));
            // A separator is a row of dashes exactly doc.colunas wide, so it spans the whole line.
            const QString texto = b.tipo == TBlocoExtrato::Tipo::Separador ? QString(doc.colunas, QLatin1Char('-')) : b.texto;
            Qt::Alignment a = Qt::AlignLeft;
            if (b.alinhamento == TBlocoExtrato::Alinhamento::Centro) {
                a = Qt::AlignHCenter;
            } else if (b.alinhamento == TBlocoExtrato::Alinhamento::Direita) {
                a = Qt::AlignRight;
            }
            // TextDontClip lets a text longer than the line run past its rectangle instead of
            // being cut off.
            p.drawText(QRectF(0, y, larguraPx, altura), int(a | Qt::AlignVCenter | Qt::TextDontClip), texto);
            break;
        }
        case TBlocoExtrato::Tipo::CodigoBarras: {
            // Widths alternate bar, space, bar and so on; only even indices are filled below.
            const QList<int> larguras = LargurasCode128C(b.texto);
            int modulos = 0;
            for (const int w : larguras) {
                modulos += w;
            }
            // Quiet zone of 10 modules on each side.
            const double modulo = larguraPx / double(modulos + 20);
            double x = (larguraPx - modulo * modulos) / 2.0;
            for (qsizetype i = 0; i < larguras.size(); ++i) {
                const double w = modulo * larguras[i];
                if (i % 2 == 0) {
                    p.fillRect(QRectF(x, y, w, px(kAlturaBarrasMm)), Qt::black);
                }
                x += w;
            }
            break;
        }
        case TBlocoExtrato::Tipo::QRCode: {
            // The symbol is drawn as a square of side lado, centred horizontally, with each module
            // lado/tamanho device units wide.
            const TMatrizQR q = MatrizQRCode(b.texto.toUtf8(), 0);
            const double lado = px(qMin(kLadoQRMm, m.largura));
            const double modulo = lado / q.tamanho;
            const double x0 = (larguraPx - lado) / 2.0;
            for (int my = 0; my < q.tamanho; ++my) {
                for (int mx = 0; mx < q.tamanho; ++mx) {
                    if (q.escuro(mx, my)) {
                        p.fillRect(QRectF(x0 + mx * modulo, y + my * modulo, modulo, modulo), Qt::black);
                    }
                }
            }
            break;
        }
        }
        // Advances by the same height TamanhoPaginaExtratoMm adds up for this block, keeping the
        // painting and the page length in step.
        y += altura;
    }
}

double larguraUtilMm(const TSATExtratoFortes& e)
{
    // At least 20 mm is kept even when the margins would use up the whole paper width.
    return qMax(20.0, LarguraPapelMm(e) - margem(e.MargemEsquerda) - margem(e.MargemDireita));
}

QPageLayout layoutPagina(const TDocumentoExtrato& doc, const TSATExtratoFortes& e)
{
    const QSizeF tamanho = TamanhoPaginaExtratoMm(doc, e);
    // ExactMatch keeps the receipt-sized page instead of snapping it to a standard size. The zero
    // minimum margins keep the configured margins from being raised.
    return QPageLayout(QPageSize(tamanho, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                       QMarginsF(margem(e.MargemEsquerda), margem(e.MargemSuperior), margem(e.MargemDireita),
                                 margem(e.MargemInferior)),
                       QPageLayout::Millimeter, QMarginsF());
}

// Paints on a paged device whose layout is already set.
void pintaNoDispositivo(QPagedPaintDevice& dispositivo, const TDocumentoExtrato& doc, const TSATExtratoFortes& e)
{
    QPainter p;
    // A painter that cannot begin on the device is reported as a printer error rather than
    // painting nothing.
    if (!p.begin(&dispositivo)) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: a impressora não pôde iniciar a página."));
    }
    // The painter's origin is the printable area's corner (QPdfWriter and
    // QPrinter both paint inside the margins).
    PintaExtrato(p, dispositivo.logicalDpiX(), doc, e);
    p.end();
}

// A new file name in the folder: the moment and a counter.
QString nomeNaPasta(const QString& pasta)
{
    const QString base = pdv::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Tries <moment>-0001.pdf, then -0002 and so on, returning the first name that does not exist
    // yet.
    for (int n = 1;; ++n) {
        const QString nome = QStringLiteral("%1/%2-%3.pdf").arg(pasta, base).arg(n, 4, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(nome)) {
            return nome;
        }
    }
}

void imprimeNaFila(const QString& fila, const TDocumentoExtrato& doc, const TSATExtratoFortes& e)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPrinterName(fila);
    // Refused unless the printer is valid and carries exactly the queue name that was asked for.
    if (!impressora.isValid() || impressora.printerName() != fila) {
        throw TErroImpressora(QStringLiteral("Impressora \"%1\" não encontrada.").arg(fila));
    }
    impressora.setDocName(QStringLiteral("Extrato CF-e-SAT"));
    // Not full page, so the painter's origin sits at the margins' corner, which is where pinta
    // expects it.
    impressora.setFullPage(false);
    impressora.setPageLayout(layoutPagina(doc, e));
    // With a preview, painting happens whenever the dialog requests it, and printing is left to
    // the dialog; nothing is printed directly here.
    if (e.MostrarPreview) {
        QPrintPreviewDialog previa(&impressora);
        QObject::connect(&previa, &QPrintPreviewDialog::paintRequested,
                         [&](QPrinter* alvo) { pintaNoDispositivo(*alvo, doc, e); });
        previa.exec();
        return;
    }
    pintaNoDispositivo(impressora, doc, e);
}

} // namespace

void PintaExtrato(QPainter& p, double dpi, const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato)
{
    pinta(p, dpi, doc, Medidas(larguraUtilMm(extrato)));
}

QSizeF TamanhoPaginaExtratoMm(const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato)
{
    const Medidas m(larguraUtilMm(extrato));
    double altura = 0;
    for (const TBlocoExtrato& b : doc.blocos) {
        altura += alturaBloco(b, doc, m);
    }
    return QSizeF(LarguraPapelMm(extrato), altura + margem(extrato.MargemSuperior) + margem(extrato.MargemInferior));
}

void GravaExtratoPdf(const QString& arquivo, const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato)
{
    // QSaveFile writes to a temporary file and only commit() puts it in place, so a failure leaves
    // no partial PDF under the name.
    QSaveFile saida(arquivo);
    if (!saida.open(QIODevice::WriteOnly)) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: \"%1\" não pôde ser criado (%2).").arg(arquivo, saida.errorString()));
    }
    {
        QPdfWriter pdf(&saida);
        // 300 dpi becomes the logicalDpiX that pintaNoDispositivo paints with.
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Extrato CF-e-SAT"));
        pdf.setCreator(QStringLiteral("Emissor de Documento Fiscal"));
        pdf.setPageLayout(layoutPagina(doc, extrato));
        pintaNoDispositivo(pdf, doc, extrato);
    }
    if (!saida.commit()) {
        throw TErroImpressora(QStringLiteral("Extrato do CF-e-SAT: \"%1\" não pôde ser gravado (%2).").arg(arquivo, saida.errorString()));
    }
}

void ImprimeExtratoPagina(const TDocumentoExtrato& doc, const TSATExtratoFortes& extrato)
{
    const DestinoImpressao destino = resolveDestinoImpressao(extrato.Impressora());
    switch (destino.tipo) {
    case TipoDestinoImpressao::Pasta: {
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(destino.endereco)) {
            throw TErroImpressora(QStringLiteral("Impressora \"%1\": a pasta não pôde ser criada.").arg(destino.endereco));
        }
        GravaExtratoPdf(nomeNaPasta(destino.endereco), doc, extrato);
        return;
    }
    case TipoDestinoImpressao::Dispositivo:
        throw TErroImpressora(QStringLiteral("Impressora \"%1\": um dispositivo não recebe o extrato em página; "
                                             "use uma fila do CUPS ou uma pasta.")
                                  .arg(destino.endereco));
    case TipoDestinoImpressao::FilaCups:
        imprimeNaFila(destino.endereco, doc, extrato);
        return;
    }
}

// Installs ImprimeExtratoPagina as the page printer used by the fiscal receipt code.
void RegistraImpressaoPaginaExtrato() { setImpressaoPaginaExtrato(&ImprimeExtratoPagina); }

} // namespace pdv::ui
