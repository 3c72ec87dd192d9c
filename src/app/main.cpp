#include "velmora/BuildConfig.hpp"

#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Velmora %s\n", velmora::build::version);
    return 0;
}
