#pragma once

// The operation is not possible on this object. Thrown by value, caught by
// reference; the text is a constant of the program.
struct InvalidOperationException {
    explicit InvalidOperationException(const char *message)
        : message(message)
    {
    }

    const char *message;
};
