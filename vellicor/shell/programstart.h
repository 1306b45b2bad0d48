#pragma once

#include <QStringList>

class QTranslator;

// The start of Vellicor: the application, its name, translation and window icon, the
// crash filter, then one of three ways: "--edit FILE" (one connection's editor), a
// messenger that raises the running instance and ends with 1, or the full program.
// Returns the exit code.
int runVellicor(int argc, char **argv);

// Whether an argument (the program name included) is "--sessions" or "/sessions".
bool hasSessionsOption(const QStringList &arguments);

// Loads "translations/Corvane_<name>.qm" below the application folder into translator,
// falling back to shorter names ("de_DE" to "de"); false when no file was found.
bool loadTranslation(QTranslator &translator, const QString &localeName);
