// The careless loader: takes each library named on the command line by its
// plain name, the way that lets a DLL beside the program win. The planted-DLL
// test runs it first to show that its plants would be caught.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    int loaded = 0;
    for (int i = 1; i < argc; ++i) {
        const HMODULE library = LoadLibraryA(argv[i]);
        std::printf("%s %s\n", library ? "loaded" : "missing", argv[i]);
        if (library) ++loaded;
    }
    return loaded == argc - 1 ? 0 : 1;
}
