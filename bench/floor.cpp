// The least the listing program can do: same files, same 256-byte reads and
// writes, one table lookup per byte. Its speed is the bar to compare against.
#include <fcntl.h>
#include <unistd.h>

int main() {
    unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    table['K'] = 'R', table['Q'] = 'D', table['R'] = 'T', table['B'] = 'A', table['N'] = 'C';
    int in = open("Partite.pgn", O_RDONLY);
    int out = open("Notavero.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    unsigned char buf[256];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) buf[i] = table[buf[i]];
        if (write(out, buf, static_cast<size_t>(n)) != n) return 1;
    }
    return (n < 0 || close(out) != 0) ? 1 : 0;
}
