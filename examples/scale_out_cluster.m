function y = scale_out_cluster(hosts, stack, lambda, extensionFolder, options)
%SCALE_OUT_CLUSTER  Denoise a large stack over several machines.
%   Y = SCALE_OUT_CLUSTER(HOSTS, STACK, LAMBDA, EXTENSIONFOLDER) sends the
%   slices of STACK to the machines named in the cell array HOSTS, denoises
%   them there with DENOISETV(SLICE, LAMBDA) and returns them in order. The result has the same bits as the call on one machine:
%   every slice is denoised on its own, and the extensions give the same bits
%   on every machine. EXTENSIONFOLDER is where the compiled extensions lie on
%   the servers (the same path on each; e.g. a network file system).
%   Y = SCALE_OUT_CLUSTER(..., OPTIONS) passes OPTIONS to PCONNECT, e.g.
%   struct('use_tls', false) for servers started without authentication on
%   a network nobody else can reach.
%
%   GNU Octave, the parallel package (Debian: octave-parallel), tested on
%   two servers on one machine's loopback addresses (docs/user-guide.md,
%   section 8, has a recipe to try it on one workstation):
%     on each server:   pkg load parallel; pserver   (once; TLS by default,
%                       see parallel_generate_srp_data)
%     on the client:    y = scale_out_cluster({'node1', 'node2'}, stack, ...
%                                             0.1, '/shared/tvmex/octave');
%   It uses PCONNECT, REVAL to put the extensions on the servers' path,
%   NETCELLFUN (one slice per call, one local job per server) and SCLOSE.
%
%   MATLAB: the Parallel Computing Toolbox with a cluster profile (MATLAB
%   Parallel Server); NOT TESTED (no MATLAB here):
%     pool = parpool('MyCluster');            % workers on the cluster's nodes
%     addAttachedFiles(pool, {extensionFolder});
%     parfor k = 1:size(stack, 3)
%       y(:, :, k) = denoiseTV(stack(:, :, k), lambda);
%     end
%     delete(pool);

if nargin < 5
  options = struct();
end
if ~exist('OCTAVE_VERSION', 'builtin')
  error('scale_out_cluster:matlab', ...
    'In MATLAB use a cluster pool and parfor, as the help of this file shows.');
end
pkg load parallel
started = tic;
connections = pconnect(hosts, options);
closer = onCleanup(@() sclose(connections));
network_set(connections, 'nlocaljobs', 1);
reval(sprintf('addpath(''%s'');', extensionFolder), connections);
slices = num2cell(stack, [1 2]);
results = netcellfun(connections, @(slice) denoiseTV(slice, lambda), ...
  slices(:)', 'UniformOutput', false, 'VerboseLevel', 0);
y = cat(3, results{:});
fprintf('%d x %d x %d stack on %d servers: %.2f s\n', size(stack, 1), size(stack, 2), ...
  size(stack, 3), numel(hosts), toc(started));
end
