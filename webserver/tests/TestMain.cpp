/*
 * Runs every test inside a private network namespace, except when only listing tests.
 */
#include "webserver/tests/PrivateNetwork.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests))
        PrivateNetwork::enter();
    return RUN_ALL_TESTS();
}
