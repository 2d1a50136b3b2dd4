function build_mex(outdir, withApiVersion)
%BUILD_MEX  Build roughness, smoothen and denoiseTV with the host's own MEX command.
%   BUILD_MEX compiles the extensions ROUGHNESS and SMOOTHEN, and the one
%   behind DENOISETV, from the source tree this file belongs to, with the
%   host's MEX command, for the platform it runs on (roughness.mexw64 on
%   64-bit Windows, .mexa64 on Linux), against the host's array interface
%   with 64-bit extents (-largeArrayDims), and puts them into the folder of
%   this file, beside their help files; denoiseTV's extension goes into the
%   folder private/ below it, where only denoiseTV.m can call it.
%
%   BUILD_MEX(OUTDIR) puts them into OUTDIR instead (and copies denoiseTV.m
%   there).
%
%   BUILD_MEX(OUTDIR, false) leaves out the project's own export of
%   mexfilerequiredapiversion, for a MEX command that links one of its own
%   (the link then fails with a multiple definition of that function).
%
%   Needs a GCC- or Clang-compatible C++17 compiler set up for MEX (on
%   Windows the MinGW-w64 compiler; run "mex -setup C++" first). Microsoft's
%   compiler is not supported: the fast kernels use GCC's target attributes.
%   The flags below keep every result exact to the bit: no fused
%   multiply-add (-ffp-contract=off), no fast-math, and the square root
%   inlined as the correctly rounded instruction (-fno-math-errno, -O2; an
%   unoptimised MinGW build would call the x87 library sqrt, which is not
%   correctly rounded).
%
%   NOT TESTED by the project: its CI has no MATLAB. The project builds and
%   tests the same sources with CMake for Linux, for 64-bit Windows (MinGW-w64
%   cross compiler, run under wine) and for GNU Octave; see the README.
%
%   See also ROUGHNESS, SMOOTHEN, DENOISETV, MEX.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1 || isempty(outdir)
    outdir = here;
end
if nargin < 2
    withApiVersion = true;
end

if exist('OCTAVE_VERSION', 'builtin')
    error('build_mex:octave', ['In GNU Octave install the package instead: ' ...
          'pkg install tvmex-<version>.tar.gz (written by make dist).']);
end
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(compiler)
    error('build_mex:noCompiler', 'No C++ compiler is set up for MEX; run "mex -setup C++" first.');
end
if ~isempty(strfind(lower(compiler.Manufacturer), 'microsoft'))
    error('build_mex:unsupportedCompiler', ...
          'The sources need a GCC- or Clang-compatible compiler; select MinGW-w64 with "mex -setup C++".');
end

% Every deliverable: its gateway, the numerical core of its folder (every
% source there that is not a gateway) and the shared host binding. octave_adaptor.cpp is for GNU Octave
% only; static_runtime_release.cpp only for a deliverable that links its C++
% runtime statically, which the MEX command does not do.
binding = fullfile(root, 'binding', {'api_version.c', 'input_checks.cpp', 'host_error.cpp'});
if ~withApiVersion
    binding = binding(2:end);
end
includes = strcat('-I', fullfile(root, {'common', 'binding', 'denoiser', 'measure'}));
exact = '-O2 -ffp-contract=off -fno-fast-math -fno-math-errno';
flags = {'-largeArrayDims', ...
         ['CFLAGS=$CFLAGS ' exact], ['CXXFLAGS=$CXXFLAGS -std=c++17 ' exact], includes{:}};

% name, folder, gateway, folder below OUTDIR
deliverables = {
    'smoothen',        'denoiser', 'smoothen_gateway.cpp',   ''
    'denoiseTVNative', 'denoiser', 'denoise_tv_gateway.cpp', 'private'
    'roughness',       'measure',  'roughness_gateway.cpp',  ''};
for k = 1:size(deliverables, 1)
    [name, folder, gateway, below] = deliverables{k, :};
    sources = dir(fullfile(root, folder, '*.cpp'));
    sources = {sources.name};
    sources = sources(cellfun(@isempty, regexp(sources, '_gateway\.cpp$', 'once')));
    sources = fullfile(root, folder, [{gateway}, sources]);
    target = fullfile(outdir, below);
    if ~exist(target, 'dir')
        mkdir(target);
    end
    fprintf('build_mex: %s\n', name);
    mex(flags{:}, '-outdir', target, '-output', name, sources{:}, binding{:});
end
if ~strcmp(fullfile(outdir), fullfile(here))
    copyfile(fullfile(here, 'denoiseTV.m'), outdir);
end
fprintf('build_mex: roughness, smoothen and denoiseTV are in %s\n', outdir);
end
