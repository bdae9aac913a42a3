# Every outside library, found once here so that library folders only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(pugixml REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# Asio, Beast and Process are compiled once (platform/rt) instead of in every file.
add_library(morvantel_boost INTERFACE)
target_link_libraries(morvantel_boost INTERFACE Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_definitions(morvantel_boost INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_PROCESS_V2_SEPARATE_COMPILATION
  BOOST_PROCESS_USE_STD_FS
  BOOST_ASIO_NO_DEPRECATED)

if(MORVANTEL_BENCH)
  find_package(benchmark REQUIRED)
endif()
