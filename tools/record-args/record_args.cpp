// Writes its arguments, one a line, to the file named by PELVAR_RECORD_ARGS
// (argv[0] first), so that a test can see which program was started and with
// which parameters. Exits 0 when the file was written.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("PELVAR_RECORD_ARGS");
    if (!out || !*out) return 2;
    // Written under another name first, so that a reader never sees half.
    char partial[4096];
    if (std::snprintf(partial, sizeof partial, "%s.part", out) >= static_cast<int>(sizeof partial)) return 2;
    std::FILE* f = std::fopen(partial, "wb");
    if (!f) return 1;
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0) return 1;
    std::remove(out);
    return std::rename(partial, out) == 0 ? 0 : 1;
}
