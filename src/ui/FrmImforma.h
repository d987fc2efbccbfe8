#pragma once
// The about window: picture, product name, version and support contacts.

#include <QDialog>

namespace pdv::ui {

class TFrmImforma : public QDialog {
    Q_OBJECT
public:
    explicit TFrmImforma(QWidget* parent = nullptr);
};

} // namespace pdv::ui
