// The port list: a drop-down that tells its window just before it opens, so the window can list
// the ports as they are at that moment (an adapter plugged in since start-up shows up).
#pragma once

#include <QComboBox>

class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);
    void showPopup() override;

signals:
    void dropDown();
};
