/*
 * Gives tests a temporary folder that lives as long as its object, whole-file reads and writes in
 * binary mode, and the command line of the program under test. The command is built from
 * environment variables read at each call.
 */
#include "support.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

const std::string listingBanner = std::string(43, '=') +
                                  "\r\nNotavero v1.0 - the Notavero authors\r\n" +
                                  std::string(43, '=') + "\r\n";

ScratchDir::ScratchDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/notavero-test-XXXXXX";
    // mkdtemp fills in the X characters in place and needs a writable, zero-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

ScratchDir::~ScratchDir()
{
    // Contents are removed before their folder, and symbolic links are removed without being
    // followed.
    nftw(
        path.c_str(),
        [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing file reads as an empty string; use fileExists to tell the two apart.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> programCommand()
{
    std::vector<std::string> command;
    const char* launcher = getenv("NOTAVERO_LAUNCHER");
    // The launcher, if any, becomes argv[0] and the program its first argument.
    if (launcher != nullptr && launcher[0] != 0) command.push_back(launcher);
    const char* program = getenv("NOTAVERO_PROGRAM");
    command.push_back(program != nullptr ? program : NOTAVERO_DEFAULT_PROGRAM);
    return command;
}

bool programRunsUnderLauncher()
{
    const char* launcher = getenv("NOTAVERO_LAUNCHER");
    // Must match the test in programCommand, where an empty value means no launcher.
    return launcher != nullptr && launcher[0] != 0;
}
