\\ Generator of the stored binary-curve table by complex multiplication. For every degree m from
\\ 64 to 384:
\\ - the reduction polynomial: the first irreducible trinomial x^m + x^k + 1, else the first
\\   pentanomial x^m + x^k1 + x^k2 + x + 1 with k2 from 2 and k1 above it;
\\ - the discriminant: D = 7 mod 8 square-free from the value 7 mod 8 in the block of 8 that holds
\\   floor(3 m^2 / 4), upwards, with the class number h(-D) a multiple of m and 2^m the norm of
\\   an element pi of the maximal order (the prime above 2 has an order d dividing m in the class
\\   group); of the orders 2^m + 1 -/+ trace(pi) the one divisible by 4 (a = 0) must be 4 c n with
\\   n prime, n not dividing 2^(m i) - 1 for i <= 20 (MOV), and the record must hold the curves;
\\ - the curves: the class polynomial of D (Weber f, or j when 3 divides D) modulo 2 splits into
\\   N = h / d irreducible factors of degree d; each factor's roots give one Frobenius orbit of
\\   j-invariants in GF(2^m), and the orbit's smallest b = 1/j is the stored curve
\\   y^2 + xy = x^3 + b (in characteristic 2, j = f^48 for the Weber root f). All N curves have
\\   the order 4 c n, which ellcard confirms for each before it is written.
\\ Degrees whose cofactor and order size are prescribed take the first D that meets them; the
\\ others take the first D with some c up to 16 (the least that works).
\\ Output, one line per curve in increasing b: m packed c b n D (b and n in hexadecimal).
\\ Run: gp -q binary_curve_table.gp > binary_curve_table.txt. A line setting first and last
\\ before the script narrows the degrees, and any range gives the same lines, so the degrees may
\\ be shared among processes and the outputs joined in order of m; this table was made so, one
\\ degree per run on four processes: 14 minutes, 38 minutes of one core (pari-gp 2.15).

default(parisizemax, 2^32);

\\ degree -> [c, bits of n] where the design fixes them
prescribed = Map([64, [19, 58]; 113, [1, 112]; 163, [3, 160]; 193, [2, 191]; 233, [1, 232]; 283, [33, 276]; 384, [11, 379]]);
recordData = 256;  \\ bytes of a record for the curves, n and the image of z
maxCurves = 16;
maxFreeC = 16;
movDegree = 20;

reduction(m) = {
  for (k = 1, m - 1, if (polisirreducible(Mod(1, 2) * (x^m + x^k + 1)), return([k, 0])));
  for (j = 2, m - 2, for (k = j + 1, m - 1,
    if (polisirreducible(Mod(1, 2) * (x^m + x^k + x^j + x + 1)), return([k, j]))));
  error("no polynomial");
}
hexof(v) = { my(s = ""); my(d = Vec("0123456789abcdef")); if (v == 0, return("0"));
  while (v > 0, s = concat(d[v % 16 + 1], s); v \= 16); s; }
bitsof(e) = subst(lift(e.pol), 'z, 2);

\\ The order of the class of a prime above 2 (the form 2 x^2 + x y + (D + 1)/8 y^2), a divisor of m.
primeOrder(D, m) = {
  my(p = Qfb(2, 1, (D + 1) / 8), one = Qfb(1, 1, (D + 1) / 4));
  fordiv(m, d, if (qfbred(p^d) == one, return(d)));
  0;
}
movSafe(n, m) = { my(q = Mod(2, n)^m, u = Mod(1, n)); for (i = 1, movDegree, u *= q; if (u == 1, return(0))); 1; }

\\ [c, n] for the order M = o / 4, or 0 when it does not suit the degree.
splitOrder(M, m) = {
  if (mapisdefined(prescribed, m),
    my(w = mapget(prescribed, m));
    if (M % w[1], return(0));
    my(n = M / w[1]);
    if (#binary(n) != w[2] || !ispseudoprime(n), return(0));
    return([w[1], n]));
  for (c = 1, maxFreeC, if (M % c == 0 && ispseudoprime(M / c), return([c, M / c])));
  0;
}

record(m) = {
  my(r = reduction(m), L = ceil(m / 8));
  my(T = 'z^m + 'z^(r[1]) + if (r[2], 'z^(r[2]) + 'z, 0) + 1);
  my(g = ffgen(Mod(1, 2) * T, 'z));
  my(start = 3 * m^2 \ 4);
  forstep (D = start - start % 8 + 7, oo, 8,
    if (!issquarefree(D), next);
    my(h = qfbclassno(-D));
    if (h % m, next);
    my(s = qfbsolve(Qfb(1, 1, (D + 1) / 4), 2^m));
    if (s == 0, next);
    my(t = 2 * s[1] + s[2], o = 2^m + 1 - t);
    if (o % 4, o = 2^m + 1 + t);
    my(cn = splitOrder(o / 4, m));
    if (cn == 0 || !movSafe(cn[2], m), next);
    my(d = primeOrder(D, m), N = h / d);
    if (d == 0 || N > maxCurves || (N + 2) * L > recordData, next);
    if (!isprime(cn[2]), next);
    \\ the class polynomial modulo 2 and one b per irreducible factor
    my(weber = D % 3 != 0);
    my(F = factormod(polclass(-D, if (weber, 1, 0)), 2)[, 1]);
    if (#F != N, error("degree ", m, ": ", #F, " factors for D = ", D));
    my(curves = vector(N, i,
      my(roots = polrootsmod(lift(F[i]), [T, 2]));
      if (#roots != d, error("degree ", m, ": a factor with ", #roots, " roots"));
      vecmin(apply(rho -> my(j = subst(lift(rho), 'z, g)); bitsof(1 / if (weber, j^48, j)), roots))));
    curves = vecsort(curves);
    for (i = 1, N,
      my(b = subst(Pol(binary(curves[i])), 'x, g));
      if (ellcard(ellinit([1, 0, 0, 0, b])) != 4 * cn[1] * cn[2], error("degree ", m, ": wrong order")));
    for (i = 1, N,
      print(m, " ", 16 * r[1] + r[2], " ", cn[1], " ", hexof(curves[i]), " ", hexof(cn[2]), " ", D));
    return);
}
\\ The degrees to write, normally all of them; gp -D or a line before this one may narrow them.
if (type(first) == "t_POL", first = 64);
if (type(last) == "t_POL", last = 384);
for (m = first, last, record(m));
