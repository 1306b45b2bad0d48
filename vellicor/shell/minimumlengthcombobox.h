#pragma once

#include <QComboBox>

// A combo box sized as QComboBox::AdjustToMinimumContentsLengthWithIcon sizes one: as wide
// as minimumContentsLength characters and an icon, whatever its items. Setting that policy
// builds the popup at once, for every such box of a form; this one leaves the popup to be
// built when first opened. Keep the policy at its default: the size hints are these.
// GUI thread only.
class MinimumLengthComboBox final : public QComboBox
{
    Q_OBJECT

public:
    explicit MinimumLengthComboBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
