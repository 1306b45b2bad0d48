#pragma once

#include "promptclassifier.h"

#include <QString>

namespace Halvern
{

// Runs the handler of a classified prompt: shows its one dialog or message box, writes
// the answer on standard output and returns the exit code for the SSH client (0
// answered, 1 cancelled). Needs the application object.
int runPromptHandler(const ClassifiedPrompt &prompt);

// The whole program after the application object exists: arguments as the program got
// them (program name first); no prompt gives 1.
int quilletMain(const QStringList &arguments);

} // namespace Halvern
