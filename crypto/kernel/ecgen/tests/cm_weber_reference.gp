\\ The Weber class polynomial of D computed independently from its definition with pari-gp's
\\ own complex arithmetic and Weber functions: forms (A, 2i, C) of determinant -D enumerated
\\ here, each form's invariant N 2^(-K/6) zeta^(L i) F(tau)^e (cubed when 3 divides D) with
\\ tau = (2i + 2 sqrt(D) I) / (2A), and the rounded product of (x - v).
cmforms(D) = {
  my(out = List());
  for (i = 0, sqrtint(D \ 3),
    my(n = i^2 + D);
    for (A = if(i == 0, 1, 2*i), sqrtint(n),
      if (n % A, next);
      my(C = n / A);
      if (gcd([A, 2*i, C]) != 1, next);
      listput(out, [A, i, C, i > 0 && A != C && A != 2*i])));
  Vec(out);
}
cmweber(D) = {
  my(r = D % 8, three = (D % 3 == 0), K, e, x = 'x, P = 1);
  if (r == 5, K = 6; e = 4, r == 3, K = if(three, 2, 0); e = 1, r == 7, K = 3; e = 1, K = 3; e = 2);
  my(zeta = exp(Pi * I * e / 24), cK = 2^(-K/6));
  foreach (cmforms(D), f,
    my(A = f[1], i = f[2], C = f[3], both = (A % 2) && (C % 2), L, M, N, kind, X, v);
    kind = if(A % 2 == 0, 2, if(C % 2 == 0, 1, 0));
    L = if(both || (r == 5 && C % 2 == 0), A + A^2*C - C,
           C % 2 == 0, A - A*C^2 + 2*C,
           r == 3, A - C + 5*A*C^2,
           A - C - A*C^2);
    X = if(A % 2, A, C);
    M = if(bittest(X^2 - 1, 3), -1, 1);
    N = if(r == 3, if(both, 1, -M), r == 1 || r == 2 || r == 6, M, r == 7, if(both, M, 1), 1);
    v = N * cK * zeta^(L * i) * weber((2*i + 2*sqrt(D)*I) / (2*A), kind)^e;
    if (three, v = v^3);
    P *= (x - v);
    if (f[4], P *= (x - conj(v))));
  round(real(P));
}
\\ The working precision in 64-bit words: one more than the whole zero words after the point
\\ in e^(-S), S = H + floor(pi sqrt(D) sum 1/A + 1) + 16 (paired forms count twice); the
\\ binary mode takes a tenth of it plus 2.
cmprecision(D, binary) = {
  my(s = 0., H = 0, S, P);
  foreach (cmforms(D), f, my(k = if(f[4], 2, 1)); H += k; s += k / f[1]);
  S = H + floor(Pi * sqrt(D) * s + 1) + 16;
  P = floor(S / (64 * log(2))) + 1;
  if (binary, P \ 10 + 2, P);
}
