# 32-bit x86 Linux through g++ -m32 (g++-multilib), against the i386
# builds of zlib and libdeflate, so that lzx-bench compares 32-bit code
# with libdeflate compiled for the same instruction set. Not a cross
# build: the programs run here.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
