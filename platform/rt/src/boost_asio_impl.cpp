// The one translation unit that compiles Asio (with its TLS layer); everything else includes headers only.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
