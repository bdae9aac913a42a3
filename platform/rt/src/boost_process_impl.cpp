// The one translation unit that compiles Boost.Process v2.
#include "platform/rt/boost_process.hpp"
#include <boost/process/v2/src.hpp>
