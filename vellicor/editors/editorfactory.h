#pragma once

#include <QString>

class EditWidget;
class QWidget;

// The editor for a connection's Module (compared exactly), made with parent; null
// for an unknown module. Adding an editor is one class with its form and one line
// in the table of editorfactory.cpp.
EditWidget *createEditWidget(const QString &module, QWidget *parent);
