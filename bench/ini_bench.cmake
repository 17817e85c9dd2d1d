# The INI benchmarks compare the parser with inih (Debian's libinih-dev) on the same bytes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
target_link_libraries(${name} PRIVATE PkgConfig::INIH)
