#pragma once

// A caller passed an unusable argument; argumentName is the parameter's name.
// Thrown by value, caught by reference; both texts are constants of the program.
struct ArgumentException {
    ArgumentException(const char *argumentName, const char *message)
        : argumentName(argumentName)
        , message(message)
    {
    }

    const char *argumentName;
    const char *message;
};
