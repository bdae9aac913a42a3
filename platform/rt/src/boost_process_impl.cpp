// The one translation unit that compiles Boost.Process v2.
#include <boost/process/v2/src.hpp>
