function noise = seeded_gaussian_noise(dims, seed)
%SEEDED_GAUSSIAN_NOISE  Seeded standard normal noise, bit-identical in every host.
%   NOISE = SEEDED_GAUSSIAN_NOISE(DIMS, SEED) returns an array of size DIMS
%   of approximately standard normal values, the same to the last bit in
%   MATLAB and in GNU Octave for the same positive integer SEED.
%
%   randn cannot give that: the two hosts seed different generators. Here
%   the uniforms come from the Park-Miller generator
%   x(k+1) = 16807*x(k) mod (2^31-1), evaluated in doubles in which every
%   product and sum is an integer below 2^48, so exact; u = x/(2^31-1) is one
%   correctly rounded division. Each normal value is the sum of 12
%   consecutive uniforms minus 6 (mean 0, variance 1), added in a fixed order:
%   no log, cos or sqrt, whose last bit may differ between the hosts' maths
%   libraries.

modulus = 2147483647;
count = prod(dims);
needed = 12 * count;

% The sequence is built by doubling: the second half of a stretch of length L
% is the first half times 16807^L (mod 2^31-1), so the loop runs log2(needed)
% times on whole vectors instead of once per value.
states = mod(seed - 1, modulus - 1) + 1;
jump = 16807;
while numel(states) < needed
  states = [states; multiply_mod(jump, states, modulus)]; %#ok<AGROW>
  jump = multiply_mod(jump, jump, modulus);
end
uniforms = reshape(states(1:needed) / modulus, 12, count);

sums = uniforms(1, :);
for k = 2:12
  sums = sums + uniforms(k, :);
end
noise = reshape(sums - 6, dims);
end

function product = multiply_mod(a, x, modulus)
% a*x mod modulus for a scalar a and an array x, both in 0..modulus-1
% (modulus < 2^31). a is split into 16-bit halves so that no intermediate
% reaches 2^53: high*x < 2^46 and the final sum < 2^48.
high = floor(a / 65536);
low = a - high * 65536;
product = mod(mod(high * x, modulus) * 65536 + low * x, modulus);
end
