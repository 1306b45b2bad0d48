// Stands in for the SSH client's side of the shared password map. One action a run, on
// the segment NAME (a POSIX shared-memory name):
//
//   fake-nimbral create NAME [--size BYTES] [--mode OCTAL] [--no-mutex] [--no-map]
//   fake-nimbral put NAME KEY VALUE       one entry, as the client would hold it
//   fake-nimbral dump NAME                every entry: KEY TAB VALUE LF, in map order
//   fake-nimbral fill NAME                allocates until the segment is full
//   fake-nimbral lock-and-die NAME        takes the mutex and ends without giving it back
//   fake-nimbral remove NAME
//   fake-nimbral run NAME PROGRAM ARGS... create NAME, run PROGRAM with HALVERN_PASSWORDS
//                                         set, dump the map to standard error, remove NAME;
//                                         ends with PROGRAM's exit code
//
// Exit codes: 0 done, 2 bad use, 3 the segment or an object in it is missing, 4 failed.
// Built from the same Boost headers and types as Quillet, as the real client must be.
#include "passwordmap.h"

#include <boost/interprocess/permissions.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace Halvern::PasswordMap;

int usage()
{
    std::fprintf(
        stderr, "usage: fake-nimbral create|put|dump|fill|lock-and-die|remove|run NAME ...\n");
    return 2;
}

int create(const char *name, int argc, char **argv)
{
    std::size_t size = 65536;
    unsigned mode = 0600;
    bool withMutex = true;
    bool withMap = true;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            mode = unsigned(std::strtoul(argv[++i], nullptr, 8));
        else if (!std::strcmp(argv[i], "--no-mutex"))
            withMutex = false;
        else if (!std::strcmp(argv[i], "--no-map"))
            withMap = false;
        else
            return usage();
    }
    bip::permissions permissions;
    permissions.set_permissions(int(mode));
    Segment segment(bip::create_only, name, size, nullptr, permissions);
    if (withMutex)
        segment.construct<Mutex>(mutexObjectName)();
    if (withMap)
        segment.construct<Map>(mapObjectName)(std::less<String>(), segment.get_segment_manager());
    return 0;
}

// The map, or nothing when the segment or the map is missing.
Map *openMap(Segment &segment, const char *name)
{
    try {
        Segment opened(bip::open_only, name);
        segment.swap(opened);
    } catch (const bip::interprocess_exception &) {
        return nullptr;
    }
    return segment.find<Map>(mapObjectName).first;
}

int put(const char *name, const char *key, const char *value)
{
    Segment segment;
    Map *map = openMap(segment, name);
    Mutex *mutex = map ? segment.find<Mutex>(mutexObjectName).first : nullptr;
    if (!mutex)
        return 3;
    bip::scoped_lock<Mutex> lock(*mutex);
    const String::allocator_type allocator(segment.get_segment_manager());
    String newKey(key, allocator);
    String newValue(value, allocator);
    const Map::iterator existing = map->find(newKey);
    if (existing != map->end())
        existing->second.swap(newValue);
    else
        map->emplace(boost::move(newKey), boost::move(newValue));
    return 0;
}

int dump(const char *name, FILE *to)
{
    Segment segment;
    Map *map = openMap(segment, name);
    if (!map)
        return 3;
    for (const Entry &entry : *map)
        std::fprintf(to, "%s\t%s\n", entry.first.c_str(), entry.second.c_str());
    return 0;
}

// Leaves every byte it can get allocated, down to the smallest block.
int fill(const char *name)
{
    Segment segment;
    if (!openMap(segment, name))
        return 3;
    for (std::size_t block = segment.get_size(); block > 0; block /= 2) {
        while (segment.allocate(block, std::nothrow))
            ;
    }
    return 0;
}

int lockAndDie(const char *name)
{
    Segment segment;
    if (!openMap(segment, name))
        return 3;
    Mutex *mutex = segment.find<Mutex>(mutexObjectName).first;
    if (!mutex)
        return 3;
    mutex->lock();
    _exit(0);
}

int run(const char *name, char **program)
{
    if (const int created = create(name, 0, nullptr))
        return created;
    setenv("HALVERN_PASSWORDS", name, 1);
    const pid_t child = fork();
    if (child == 0) {
        execv(program[0], program);
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0)
        ;
    std::fflush(stdout);
    dump(name, stderr);
    bip::shared_memory_object::remove(name);
    if (child < 0 || !WIFEXITED(status))
        return 4;
    return WEXITSTATUS(status);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const std::string action = argv[1];
    const char *name = argv[2];
    try {
        if (action == "create")
            return create(name, argc - 3, argv + 3);
        if (action == "put" && argc == 5)
            return put(name, argv[3], argv[4]);
        if (action == "dump")
            return dump(name, stdout);
        if (action == "fill")
            return fill(name);
        if (action == "lock-and-die")
            return lockAndDie(name);
        if (action == "remove")
            return bip::shared_memory_object::remove(name) ? 0 : 3;
        if (action == "run" && argc > 3)
            return run(name, argv + 3);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fake-nimbral: %s\n", error.what());
        return 4;
    }
    return usage();
}
