#pragma once

// A call to the operating system failed; the text names the step. Thrown by
// value, caught by reference; the text is a constant of the program.
struct SystemError {
    explicit SystemError(const char *message)
        : message(message)
    {
    }

    const char *message;
};
