\\ Generator of the stored binary-curve table: for every degree m from 64 to 384 it takes the
\\ reduction polynomial (the first irreducible trinomial x^m + x^k + 1, else the first
\\ pentanomial x^m + x^k1 + x^k2 + x + 1 with k2 from 2 and k1 above it), then draws curves
\\ y^2 + xy = x^3 + b at random until the group order is 4 c n with n prime. Degrees with a
\\ prescribed cofactor and order size keep drawing until they meet them; the others take the first c up to 16.
\\ Output, one line per degree: m packed c b n (b and n in hexadecimal).
\\ Run: gp -q binary_curve_table.gp > binary_curve_table.txt (the whole table: some minutes).

\\ degree -> [c, bits of n] where the design fixes them
prescribed = Map([64, [19, 58]; 113, [1, 112]; 163, [3, 160]; 193, [2, 191]; 233, [1, 232]; 283, [33, 276]; 384, [11, 379]]);
reduction(m) = {
  for (k = 1, m - 1, if (polisirreducible(Mod(1, 2) * (x^m + x^k + 1)), return([k, 0])));
  for (j = 2, m - 2, for (k = j + 1, m - 1,
    if (polisirreducible(Mod(1, 2) * (x^m + x^k + x^j + x + 1)), return([k, j]))));
  error("no polynomial");
}
hexof(v) = { my(s = ""); my(d = Vec("0123456789abcdef")); if (v == 0, return("0"));
  while (v > 0, s = concat(d[v % 16 + 1], s); v \= 16); s; }
record(m) = {
  setrand(20261215 + m);  \\ each degree from its own seed: any range gives the same records
  my(r = reduction(m));
  my(f = Mod(1, 2) * (x^m + x^(r[1]) + if (r[2], x^(r[2]) + x, 0) + 1));
  my(g = ffgen(f, 'z));
  my(fixed = if (mapisdefined(prescribed, m), mapget(prescribed, m), [0, 0]));
  my(want = fixed[1]);
  while (1,
    my(b = random(g));
    if (b == 0, next);
    my(N = ellcard(ellinit([1, 0, 0, 0, b])));
    if (N % 4, error("order not a multiple of 4"));
    my(M = N / 4);
    for (c = 1, max(16, want),
      if (want && c != want, next);
      if (M % c == 0 && (!fixed[2] || #binary(M / c) == fixed[2]) && isprime(M / c),
        my(bits = subst(lift(b.pol), 'z, 2));
        print(m, " ", 16 * r[1] + r[2], " ", c, " ", hexof(bits), " ", hexof(M / c));
        return)));
}
\\ The degrees to write, normally all of them; gp -D or a line before this one may narrow them.
if (type(first) == "t_POL", first = 64);
if (type(last) == "t_POL", last = 384);
for (m = first, last, record(m));
