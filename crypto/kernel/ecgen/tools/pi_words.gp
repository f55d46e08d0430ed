\\ Writes cm_pi_words.cpp: the first 520 words after the binary point of pi, big-endian
\\ 64-bit words (frac(pi) = sum w_k 2^(-64 k), w_1 first), for the class-polynomial constants.
\\ Run from crypto/kernel/ecgen: gp -q tools/pi_words.gp > cm_pi_words.cpp
default(realprecision, 10500);
{
  my(words = 520, f = floor((Pi - 3) * 2^(64 * words)));
  print("// The fractional words of pi, written by tools/pi_words.gp (do not edit).");
  print("");
  print("#include \"kernel/ecgen/cm_pi_words.h\"");
  print("");
  print("// clang-format off");
  print("const std::uint64_t kZiCmPiWords[ZI_CM_PI_WORDS] = {");
  for (k = 1, words,
    my(w = (f >> (64 * (words - k))) % 2^64);
    if (k % 4 == 1, print1("   "));
    print1(" 0x", Strprintf("%016x", w), "ULL,");
    if (k % 4 == 0 || k == words, print(""));
  );
  print("};");
  print("// clang-format on");
}
quit;
