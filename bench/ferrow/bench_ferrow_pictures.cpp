// Writes the image workloads' pictures as XWD files: DIR/photo.xwd (640x480, camera-like)
// and DIR/synthetic.xwd (400x300, gradients and stripes).
//
//   bench_ferrow_pictures DIR
#include "benchpictures.h"

#include <cstdio>
#include <string>
#include <tuple>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    using BenchPictures::Kind;
    for (const auto &[name, kind, width, height] :
        { std::tuple { "photo.xwd", Kind::Photo, 640, 480 },
            std::tuple { "synthetic.xwd", Kind::Synthetic, 400, 300 } }) {
        const std::string path = dir + "/" + name;
        if (!BenchPictures::writeXwd(path, BenchPictures::make(kind, width, height))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
