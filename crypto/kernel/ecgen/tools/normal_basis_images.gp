\\ The image of z (the class of x modulo the table's reduction polynomial) in the normal basis
\\ of degree m that the field code uses: the Gaussian normal bases of types 4, 2 and 6 for
\\ degrees 163, 233 and 283, otherwise an optimal normal basis of type II, else of type I. The
\\ normal element is the Gauss period beta = sum of gamma^(u^j), j < T, for gamma a primitive
\\ (T m + 1)-th root of unity and u of order T modulo T m + 1; any conjugate of it gives the
\\ same basis turned, and z's coordinates solve sum a_i beta^(2^i) = z. Output, one line per
\\ degree: m and the element (a_0 in the top bit) in hexadecimal, or m and "-" when the degree
\\ has no such basis.
\\ Run: gp -q normal_basis_images.gp > normal_basis_images.txt

default(parisizemax, 2^31);

gausstype(m) = {
  my(fixed = Map([163, 4; 233, 2; 283, 6]));
  if (mapisdefined(fixed, m), return(mapget(fixed, m)));
  my(p = 2 * m + 1);
  if (isprime(p) && gcd(2 * m / znorder(Mod(2, p)), m) == 1, return(2));
  p = m + 1;
  if (isprime(p) && znorder(Mod(2, p)) == m, return(1));
  0;
}
reduction(m) = {
  for (k = 1, m - 1, if (polisirreducible(Mod(1, 2) * (x^m + x^k + 1)), return(x^m + x^k + 1)));
  for (j = 2, m - 2, for (k = j + 1, m - 1,
    if (polisirreducible(Mod(1, 2) * (x^m + x^k + x^j + x + 1)), return(x^m + x^k + x^j + x + 1))));
}
hexof(v) = { my(s = ""); my(d = Vec("0123456789abcdef")); if (v == 0, return("0"));
  while (v > 0, s = concat(d[v % 16 + 1], s); v \= 16); s; }
image(m) = {
  my(T = gausstype(m));
  if (!T, return("-"));
  my(p = T * m + 1);
  my(big = ffgen([2, T * m], 'w));
  my(gam);
  until (gam != 1, gam = random(big)^((2^(T * m) - 1) / p));
  my(u = if (T == 1, Mod(1, p), Mod(znprimroot(p)^((p - 1) / T), p)));
  my(beta = sum(j = 0, T - 1, gam^lift(u^j)));
  my(mp = minpoly(beta));
  my(f = reduction(m));
  my(roots = polrootsmod(mp, [Mod(1, 2) * subst(f, x, y), 2]));
  my(b = roots[1]);
  \\ columns: beta^(2^i) in the polynomial basis of f
  my(M = matrix(m, m, r, c, 0));
  my(cur = b);
  for (i = 1, m,
    my(v = Vecrev(lift(lift(cur)), m));
    for (r = 1, m, M[r, i] = Mod(v[r], 2));
    cur = cur^2);
  my(target = vector(m, r, Mod(r == 2, 2))~);
  my(a = lift(matsolve(M, target)));
  my(bits = 0);
  for (i = 1, m, bits = 2 * bits + a[i]);
  hexof(bits);
}
for (m = 64, 384, print(m, " ", image(m)));
