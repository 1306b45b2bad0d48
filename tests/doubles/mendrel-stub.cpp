// Stand-in for the crash reporter: writes the arguments it was given, one a line
// ("argc N", then "argv[i] TEXT"), to the file named by MENDREL_STUB_LOG, whole or
// not at all, and exits.

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *log = std::getenv("MENDREL_STUB_LOG");
    if (!log)
        return 1;
    std::string text = "argc " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        text += "argv[" + std::to_string(i) + "] " + argv[i] + "\n";
    const std::string partial = std::string(log) + ".part";
    FILE *file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 1;
    std::fwrite(text.data(), 1, text.size(), file);
    if (std::fclose(file) != 0)
        return 1;
    return std::rename(partial.c_str(), log) == 0 ? 0 : 1;
}
