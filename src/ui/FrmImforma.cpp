/*
 * Builds the about window entirely in its constructor. A standard computer icon sits on the left,
 * with the product name, version and support text stacked on the right. A Fechar button below
 * accepts the dialog.
 */
#include "ui/FrmImforma.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pdv::ui {

TFrmImforma::TFrmImforma(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmImforma"));
    setWindowTitle(QStringLiteral("Sobre o Sistema"));
    setModal(true);

    auto* linha = new QHBoxLayout;

    auto* imagem = new QLabel(this);
    imagem->setObjectName(QStringLiteral("Image1"));
    // The picture is the style's standard computer icon at 64 by 64, so it follows the platform
    // theme.
    imagem->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    imagem->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    linha->addWidget(imagem);

    auto* textos = new QVBoxLayout;
    auto* produto = new QLabel(QStringLiteral("Emissor de Documento Fiscal"), this);
    produto->setObjectName(QStringLiteral("LblProduto"));
    QFont grande = produto->font();
    grande.setBold(true);
    // The product name is bold and four points larger than the label's default font.
    grande.setPointSize(grande.pointSize() + 4);
    produto->setFont(grande);
    textos->addWidget(produto);

    // PDV_VERSION must expand to a string literal at build time, since QStringLiteral needs one.
    auto* versao = new QLabel(QStringLiteral("Versão: %1").arg(QStringLiteral(PDV_VERSION)), this);
    versao->setObjectName(QStringLiteral("LblVersao"));
    textos->addWidget(versao);

    auto* suporte = new QLabel(QStringLiteral("Suporte técnico: procure o revendedor que instalou o sistema.\n"
                                              "Tenha em mãos o número do caixa e a versão acima."),
                               this);
    suporte->setObjectName(QStringLiteral("LblSuporte"));
    textos->addWidget(suporte);
    textos->addStretch(1);
    linha->addLayout(textos, 1);

    auto* fechar = new QPushButton(QStringLiteral("&Fechar"), this);
    fechar->setObjectName(QStringLiteral("BtnFechar"));
    // Default button, so Enter closes the window.
    fechar->setDefault(true);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);

    auto* rodape = new QHBoxLayout;
    rodape->addStretch(1);
    rodape->addWidget(fechar);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(linha);
    layout->addLayout(rodape);
}

} // namespace pdv::ui
