// Everything of platform/json in one include.
#pragma once

#include "platform/json/command_args.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/error.hpp"
#include "platform/json/parse.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"
