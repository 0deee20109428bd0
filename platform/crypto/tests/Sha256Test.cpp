/*
 * Checks the streamed hash against one-shot hashing and two known vectors, including the empty
 * input.
 */
#include "platform/crypto/Sha256.h"

#include <gtest/gtest.h>

#include <string>

using platform::crypto::Sha256;

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(Sha256::hexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneWholeInput) {
    std::string input(3 * 1024 * 1024 + 17, '\0');
    // Fills the input with a varied byte pattern, so a misplaced or dropped piece would change the
    // digest.
    for (size_t i = 0; i < input.size(); ++i) input[i] = char((i * 131) ^ (i >> 7));
    Sha256 streamed;
    // 3145745 bytes in pieces of 1000003 gives three full pieces and a last one of 145736; substr
    // clamps that last piece, and the piece size straddles the 64-byte block boundaries.
    for (size_t offset = 0; offset < input.size(); offset += 1000003) {
        streamed.update(std::string_view(input).substr(offset, 1000003));
    }
    const auto pieces = Sha256::hex(streamed.finish());
    EXPECT_EQ(pieces, Sha256::hexDigest(input));
    // After finishing, the object starts over.
    streamed.update("abc");
    EXPECT_EQ(Sha256::hex(streamed.finish()), Sha256::hexDigest("abc"));
}
