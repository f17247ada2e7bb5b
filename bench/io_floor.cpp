// The I/O floor of a run: writes the given number of bytes to saida.txt in the current
// directory in 1024-byte writes (the last one shorter), as the program's channel does,
// and nothing else.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    long long left = std::atoll(argv[1]);
    const int fd = open("saida.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    char block[1024];
    std::memset(block, ' ', sizeof block);
    while (left > 0) {
        const long long n = left < 1024 ? left : 1024;
        if (write(fd, block, static_cast<std::size_t>(n)) != n) return 1;
        left -= n;
    }
    return close(fd) == 0 ? 0 : 1;
}
