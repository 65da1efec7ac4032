#include <gtest/gtest.h>
#include "player_store.h"
TEST(PlayerStore, Placeholder) {}
