/*
 * Answers the operator requests with Qt dialogs: message boxes, yes/no questions, a text prompt, a
 * file picker, a reused red notice and wait windows. Each dialog is parented on janelaAtiva and
 * runs while a DevolveFoco lives for the call. Numbered wait windows are owned by m_waits under
 * handles counted up from m_nextHandle. The single shared wait window is kept by TFrmMensagem's
 * static functions.
 */
#include "ui/QtOperator.h"

#include "ui/FormHelpers.h"
#include "ui/FrmMensagem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pdv::ui {

namespace {

// Boxes sit over the window the operator is working in. A wait window is
// never their parent: it steps aside while they are open (FrmMensagem.h).
QWidget* janelaAtiva()
{
    // A modal dialog wins over the active window, so a box asked from inside a dialog stacks over
    // it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    QWidget* ativa = QApplication::activeWindow();
    // A null parent makes the box a top-level window of its own.
    return EhJanelaEspera(ativa) ? nullptr : ativa;
}

QString tituloOuAplicacao(const QString& titulo)
{
    return titulo.isEmpty() ? QGuiApplication::applicationDisplayName() : titulo;
}

void caixa(QMessageBox::Icon icone, const QString& texto, const QString& titulo)
{
    const DevolveFoco devolve;
    QMessageBox box(icone, tituloOuAplicacao(titulo), texto, QMessageBox::Ok, janelaAtiva());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

} // namespace

QtOperator::QtOperator()
{
    // Every dialog of the program, not only these boxes, gives the keys
    // back when it closes.
    if (qApp) {
        // Only when an application object exists; without one no helper is created.
        m_devolveFoco = std::make_unique<DevolveFocoAoFecharDialogo>();
    }
}

// Deletes the notice still held, if any; deleting a null pointer does nothing.
QtOperator::~QtOperator() { delete m_aviso.data(); }

void QtOperator::inform(const QString& text, const QString& title)
{
    caixa(QMessageBox::Information, text, title);
}

void QtOperator::warn(const QString& text, const QString& title)
{
    caixa(QMessageBox::Warning, text, title);
}

void QtOperator::error(const QString& text, const QString& title)
{
    caixa(QMessageBox::Critical, text, title);
}

namespace {

bool pergunta(QWidget* dono, const QString& question, const QString& title, QMessageBox::StandardButton padrao)
{
    const DevolveFoco devolve;
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, dono);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box.setDefaultButton(padrao);
    // Esc answers No, and any answer other than a click on Sim returns false.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

} // namespace

bool QtOperator::confirmNao(const QString& question, const QString& title)
{
    // No is the default button, so Enter alone declines; confirm below makes Yes the default.
    return pergunta(janelaAtiva(), question, tituloOuAplicacao(title), QMessageBox::No);
}

bool QtOperator::confirm(const QString& question, const QString& title)
{
    return pergunta(janelaAtiva(), question, tituloOuAplicacao(title), QMessageBox::Yes);
}

std::optional<QString> QtOperator::askValue(const QString& prompt, const QString& title,
                                            const QString& initial)
{
    const DevolveFoco devolve;
    QInputDialog dlg(janelaAtiva());
    dlg.setInputMode(QInputDialog::TextInput);
    // Amounts are asked here too (supply, withdrawal): the keypad's decimal
    // key types the comma, as in every amount field.
    new AjustaSeparadorDecimal(&dlg);
    dlg.setWindowTitle(tituloOuAplicacao(title));
    dlg.setLabelText(prompt);
    dlg.setTextValue(initial);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dlg.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Accepted input is returned even when empty; only Cancelar or closing gives nothing.
    return dlg.textValue();
}

std::optional<QString> QtOperator::chooseFile(const QString& title, const QString& filter,
                                              const QString& initialDir, const QString& defaultExt)
{
    // "Tabela IBPTax|*.csv" -> "Tabela IBPTax (*.csv)"
    QStringList partes = filter.split(QLatin1Char('|'));
    QStringList filtros;
    // Pairs are read two at a time, so a trailing description without a pattern, as in A|*.a|B, is
    // dropped; with no pair at all, no filter is set.
    for (int i = 0; i + 1 < partes.size(); i += 2) {
        filtros << partes[i] + QStringLiteral(" (") + partes[i + 1] + QLatin1Char(')');
    }
    const DevolveFoco devolve;
    QFileDialog dlg(janelaAtiva(), tituloOuAplicacao(title), initialDir);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (!filtros.isEmpty()) {
        dlg.setNameFilters(filtros);
    }
    QString sufixo = defaultExt;
    // A leading dot is stripped, so .csv becomes csv as the default suffix.
    if (sufixo.startsWith(QLatin1Char('.'))) {
        sufixo.remove(0, 1);
    }
    dlg.setDefaultSuffix(sufixo);
    const int resposta = dlg.exec();
    if (resposta != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // This is the first chosen path; ExistingFile mode allows one existing file.
    return dlg.selectedFiles().constFirst();
}

void QtOperator::redNotice(const QString& text)
{
    const DevolveFoco devolve;
    // One notice for the operator's whole life, hidden between uses: keys a
    // scanner typed over a notice that has just closed are still addressed
    // to its window, and a window destroyed at once would drop them.
    QWidget* pai = janelaAtiva();
    // The notice is rebuilt only when the window the operator works in has changed, so it always
    // sits over that window.
    if (!m_aviso || m_aviso->parentWidget() != pai) {
        if (m_aviso) {
            // deleteLater, not delete: the old notice goes once control is back in the event loop.
            m_aviso->deleteLater();
        }
        m_aviso = new TFrmMensageemProd(text, pai);
        // Closing the notice must not end the program when it is the last visible window.
        m_aviso->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_aviso->setMensagem(text);
    m_aviso->exec();
}

int QtOperator::openWait(const WaitSpec& pedido)
{
    auto janela = std::make_unique<TFormMensagem>(pedido.text, pedido.corPainel, pedido.corFonte, pedido.altura,
                                                  pedido.largura);
    janela->mostrar();
    // Post-increment, so each wait window gets a handle that no earlier one had.
    const int handle = m_nextHandle++;
    m_waits.emplace(handle, std::move(janela));
    return handle;
}

void QtOperator::closeWait(int handle)
{
    auto it = m_waits.find(handle);
    if (it == m_waits.end()) {
        return;
    }
    // Unknown or already closed handles were ignored above; destruir runs before the map drops its
    // owning pointer.
    it->second->destruir();
    m_waits.erase(it);
}

void QtOperator::showSharedWait(const QString& text) { TFrmMensagem::criaMensAguarde(text); }

void QtOperator::closeSharedWait() { TFrmMensagem::fechaMensAguarde(); }

bool QtOperator::sharedWaitShown() const { return TFrmMensagem::instancia() != nullptr; }

QWidget* QtOperator::waitWindow(int handle) const
{
    auto it = m_waits.find(handle);
    return it == m_waits.end() ? nullptr : it->second->janela();
}

} // namespace pdv::ui
