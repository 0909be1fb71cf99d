#include "index/book_maker.h"

#include <gtest/gtest.h>
