// Symbol export control of libMorloCore.so.
#pragma once

#define MORLO_API __attribute__((visibility("default")))
