// The least the listing program can do: same files, reads and writes of one
// size (256 bytes unless given), one table lookup per byte. Its speed is the
// bar to compare against.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static unsigned char buf[1 << 20];
    long size = argc > 1 ? std::atol(argv[1]) : 256;
    if (size < 1 || size > long(sizeof buf)) return 2;
    unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    table['K'] = 'R', table['Q'] = 'D', table['R'] = 'T', table['B'] = 'A', table['N'] = 'C';
    int in = open("Partite.pgn", O_RDONLY);
    int out = open("Notavero.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    ssize_t n;
    while ((n = read(in, buf, size_t(size))) > 0) {
        for (ssize_t i = 0; i < n; ++i) buf[i] = table[buf[i]];
        if (write(out, buf, static_cast<size_t>(n)) != n) return 1;
    }
    return (n < 0 || close(out) != 0) ? 1 : 0;
}
