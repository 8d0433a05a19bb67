// Native code for compiled functions, made with LLVM 15's ORC LLJIT.
//
// This is the one translation unit that sees LLVM headers. One process-wide
// LLJIT, created on first use for the host processor (static relocation
// model, large code model so library calls need not be near the code,
// aggressive code generation, no floating-point contraction), holds one
// JITDylib per compiled function; dropping the function removes its JITDylib
// and with it the code memory. Every llvm::Error is turned into a JitError
// and never escapes; the front then interprets instead.
//
// IEEE semantics are kept exactly: no fast-math flags anywhere, sums start
// from +0.0 and products from 1.0 in the stored order of their children, and
// every function of the host library is an opaque call. One point
// (vantorel_eval) calls the scalar host functions and gives bit for bit what
// the interpreter gives; the batch (vantorel_eval_bulk) calls the same vector
// functions and computes constant powers in the same forms as the
// interpreter's batch (program.hpp), and gives bit for bit what that gives.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>
#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include "core/jit/native.hpp"
#include "core/jit/program.hpp"
#include "core/primitive/host_math.hpp"
#include "core/runtime/vector_math.hpp"

namespace vantorel::jit {
namespace {

JitError failed(std::string detail) { return {JitErrorKind::CompilationFailed, std::move(detail)}; }
JitError failed(llvm::Error e) { return failed(llvm::toString(std::move(e))); }

// ---- the process-wide code generator ---------------------------------------------

struct Host {
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::unique_ptr<llvm::TargetMachine> tm;  // the optimiser's view of the target
  std::mutex mu;                            // one compilation or removal at a time
  std::uint64_t next_dylib = 0;
  // The widest vectors the target passes in one register, in doubles (2:
  // SSE2, 4: AVX2, 8: AVX-512F), as the vector functions in use take them.
  unsigned register_lanes = 2;
};

std::expected<Host*, JitError> make_host() {
  if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter())
    return std::unexpected(JitError{JitErrorKind::InitError, "no native target is registered"});
  auto jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
  if (!jtmb)
    return std::unexpected(JitError{
        JitErrorKind::InitError,
        fmt::format("host target builder: {}", llvm::toString(jtmb.takeError()))});
  jtmb->setRelocationModel(llvm::Reloc::Static);
  jtmb->setCodeModel(llvm::CodeModel::Large);
  jtmb->setCodeGenOptLevel(llvm::CodeGenOpt::Aggressive);
  jtmb->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;

  auto tm = jtmb->createTargetMachine();
  if (!tm) return std::unexpected(failed(fmt::format("target finish: {}", llvm::toString(tm.takeError()))));
  auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*jtmb)).create();
  if (!jit) return std::unexpected(failed(fmt::format("target finish: {}", llvm::toString(jit.takeError()))));

  // Never destroyed: compiled functions may outlive every static object.
  auto* host = new Host;
  host->jit = std::move(*jit);
  host->tm = std::move(*tm);
  const llvm::MCSubtargetInfo* sti = host->tm->getMCSubtargetInfo();
  if (sti->checkFeatures("+avx2")) host->register_lanes = 4;
  if (sti->checkFeatures("+avx512f")) host->register_lanes = 8;
  return host;
}

std::expected<Host*, JitError> host() {
  static const std::expected<Host*, JitError> h = make_host();
  return h;
}

}  // namespace

// The owned code of one function: its JITDylib in the shared LLJIT.
class NativeCode {
 public:
  NativeCode(Host* host, llvm::orc::JITDylib* dylib) : host_(host), dylib_(dylib) {}
  ~NativeCode() {
    std::lock_guard lock(host_->mu);
    llvm::consumeError(host_->jit->getExecutionSession().removeJITDylib(*dylib_));
  }
  NativeCode(const NativeCode&) = delete;
  NativeCode& operator=(const NativeCode&) = delete;

 private:
  Host* host_;
  llvm::orc::JITDylib* dylib_;
};

void NativeCodeDeleter::operator()(NativeCode* code) const noexcept { delete code; }

namespace {

// ---- lowering ------------------------------------------------------------------------

// Where the inputs are read from: one point (`eval`) reads input k at
// base[k]; a group of the batch reads input k as a vector at at[k].
struct InputMode {
  llvm::Value* base = nullptr;
  std::vector<llvm::Value*> at;
};

class Lowering {
 public:
  Lowering(llvm::Module& m, const ExprPool& pool, std::span<const ExprId> inputs,
           const IdList& order)
      : m_(m), ctx_(m.getContext()), b_(ctx_), pool_(pool), inputs_(inputs), order_(order) {
    f64_ = b_.getDoubleTy();
    i64_ = b_.getInt64Ty();
    ptr_ = llvm::PointerType::get(ctx_, 0);
    ty_ = f64_;
    for (const HostMathSymbol& s : host_math_symbols()) {
      std::vector<llvm::Type*> params(s.arity, f64_);
      math_.emplace(std::string(s.symbol), declare(s.symbol, llvm::FunctionType::get(f64_, params, false)));
    }
    lanes_ = runtime::vector_lanes();
    if (lanes_ > 0) {
      vec_ = llvm::FixedVectorType::get(f64_, lanes_);
      for (const runtime::VectorMathSymbol& s : runtime::vector_math_symbols()) {
        std::vector<llvm::Type*> params(s.arity, vec_);
        math_.emplace(std::string(s.symbol), declare(s.symbol, llvm::FunctionType::get(vec_, params, false)));
      }
    }
  }

  std::expected<void, JitError> build_eval() {
    auto* fty = llvm::FunctionType::get(f64_, {ptr_, i64_}, false);
    auto* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, "vantorel_eval", m_);
    f->addFnAttr(llvm::Attribute::NoUnwind);
    f->addParamAttr(0, llvm::Attribute::NoCapture);
    f->addParamAttr(0, llvm::Attribute::ReadOnly);
    b_.SetInsertPoint(llvm::BasicBlock::Create(ctx_, "entry", f));
    ty_ = f64_;
    batch_ = false;
    InputMode mode{f->getArg(0), {}};
    auto root = lower(mode);
    if (!root) return std::unexpected(std::move(root.error()));
    b_.CreateRet(*root);
    return {};
  }

  // The batch, a group of `lanes` points at a time with the vector
  // functions, as the interpreter's batch computes it. The last group, when
  // the points do not fill it, is read from a buffer padded with copies of
  // the last point and written back through a buffer.
  std::expected<void, JitError> build_bulk() {
    auto* fty = llvm::FunctionType::get(b_.getVoidTy(), {ptr_, i64_, ptr_, i64_}, false);
    auto* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, "vantorel_eval_bulk", m_);
    f->addFnAttr(llvm::Attribute::NoUnwind);
    wide_registers(*f);
    for (unsigned p : {0u, 2u}) f->addParamAttr(p, llvm::Attribute::NoCapture);
    f->addParamAttr(0, llvm::Attribute::ReadOnly);
    batch_ = true;
    const unsigned lanes = std::max(lanes_, 1u);
    ty_ = lanes_ > 0 ? static_cast<llvm::Type*>(vec_) : f64_;
    llvm::Value* in = f->getArg(0);
    llvm::Value* out = f->getArg(2);
    llvm::Value* n_points = f->getArg(3);
    const std::size_t n_in = inputs_.size();
    auto* entry = llvm::BasicBlock::Create(ctx_, "entry", f);
    auto* header = llvm::BasicBlock::Create(ctx_, "header", f);
    auto* check = llvm::BasicBlock::Create(ctx_, "check", f);
    auto* pad = llvm::BasicBlock::Create(ctx_, "pad", f);
    auto* body = llvm::BasicBlock::Create(ctx_, "body", f);
    auto* copy_out = llvm::BasicBlock::Create(ctx_, "copy_out", f);
    auto* latch = llvm::BasicBlock::Create(ctx_, "latch", f);
    auto* exit = llvm::BasicBlock::Create(ctx_, "exit", f);

    b_.SetInsertPoint(entry);
    auto* in_buf = b_.CreateAlloca(f64_, b_.getInt64(std::max<std::size_t>(n_in, 1) * lanes));
    auto* out_buf = b_.CreateAlloca(f64_, b_.getInt64(lanes));
    std::vector<llvm::Value*> cols(n_in);
    for (std::size_t k = 0; k < n_in; ++k)
      cols[k] = b_.CreateAlignedLoad(ptr_, b_.CreateInBoundsGEP(ptr_, in, b_.getInt64(k)), llvm::Align(8));
    llvm::Value* width = b_.getInt64(lanes);
    b_.CreateBr(header);

    b_.SetInsertPoint(header);
    llvm::PHINode* i = b_.CreatePHI(i64_, 2, "i");
    i->addIncoming(b_.getInt64(0), entry);
    b_.CreateCondBr(b_.CreateICmpSLT(i, n_points), check, exit);

    b_.SetInsertPoint(check);
    llvm::Value* group_end = b_.CreateAdd(i, width);
    b_.CreateCondBr(b_.CreateICmpSLE(group_end, n_points), body, pad);

    b_.SetInsertPoint(pad);
    llvm::Value* last = b_.CreateSub(n_points, b_.getInt64(1));
    for (std::size_t k = 0; k < n_in; ++k) {
      if (!pool_.node(inputs_[k]).is<node::Symbol>()) continue;
      for (unsigned l = 0; l < lanes; ++l) {
        llvm::Value* idx = b_.CreateAdd(i, b_.getInt64(l));
        idx = b_.CreateSelect(b_.CreateICmpSLT(idx, n_points), idx, last);
        llvm::Value* v = b_.CreateAlignedLoad(f64_, b_.CreateInBoundsGEP(f64_, cols[k], idx), llvm::Align(8));
        b_.CreateAlignedStore(v, b_.CreateInBoundsGEP(f64_, in_buf, b_.getInt64(k * lanes + l)), llvm::Align(8));
      }
    }
    b_.CreateBr(body);

    b_.SetInsertPoint(body);
    llvm::PHINode* tail = b_.CreatePHI(b_.getInt1Ty(), 2, "tail");
    tail->addIncoming(b_.getFalse(), check);
    tail->addIncoming(b_.getTrue(), pad);
    InputMode mode;
    mode.at.resize(n_in, nullptr);
    for (std::size_t k = 0; k < n_in; ++k) {
      llvm::Value* direct = b_.CreateInBoundsGEP(f64_, cols[k], i);
      llvm::Value* padded = b_.CreateInBoundsGEP(f64_, in_buf, b_.getInt64(k * lanes));
      mode.at[k] = b_.CreateSelect(tail, padded, direct);
    }
    auto root = lower(mode);
    if (!root) return std::unexpected(std::move(root.error()));
    llvm::Value* dest = b_.CreateSelect(tail, out_buf, b_.CreateInBoundsGEP(f64_, out, i));
    b_.CreateAlignedStore(*root, dest, llvm::Align(8));
    b_.CreateCondBr(tail, copy_out, latch);

    b_.SetInsertPoint(copy_out);
    llvm::Value* bytes = b_.CreateMul(b_.CreateSub(n_points, i), b_.getInt64(8));
    b_.CreateMemCpy(b_.CreateInBoundsGEP(f64_, out, i), llvm::MaybeAlign(8), out_buf, llvm::MaybeAlign(8), bytes);
    b_.CreateBr(exit);

    b_.SetInsertPoint(latch);
    i->addIncoming(group_end, latch);
    b_.CreateBr(header);

    b_.SetInsertPoint(exit);
    b_.CreateRetVoid();
    return {};
  }

 private:
  // Eight doubles travel in one zmm register, as the library's AVX-512
  // entry points take them: a target that prefers 256-bit vectors would
  // otherwise split them over two ymm registers.
  void wide_registers(llvm::Function& f) const {
    if (lanes_ * 64 <= 256) return;
    const std::string bits = std::to_string(lanes_ * 64);
    f.addFnAttr("min-legal-vector-width", bits);
    f.addFnAttr("prefer-vector-width", bits);
  }

  llvm::Function* declare(std::string_view symbol, llvm::FunctionType* fty) {
    auto* f = llvm::Function::Create(fty, llvm::Function::ExternalLinkage, std::string(symbol), m_);
    wide_registers(*f);
    f->addFnAttr(llvm::Attribute::NoUnwind);
    f->addFnAttr(llvm::Attribute::WillReturn);
    f->setDoesNotAccessMemory();
    return f;
  }

  // Emits the expression into the current block; the value of the root.
  std::expected<llvm::Value*, JitError> lower(const InputMode& mode) {
    std::unordered_map<ExprId, llvm::Value*> values;
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
      // Only symbols are inputs (as in the interpreter); a repeated id keeps
      // the later position.
      if (!pool_.node(inputs_[k]).is<node::Symbol>()) continue;
      llvm::Value* addr = mode.base ? b_.CreateInBoundsGEP(f64_, mode.base, b_.getInt64(k)) : mode.at[k];
      values[inputs_[k]] = b_.CreateAlignedLoad(ty_, addr, llvm::Align(8));
    }
    for (ExprId id : order_) {
      if (values.contains(id)) continue;
      auto v = emit(pool_.node(id), values);
      if (!v) return v;
      values.emplace(id, *v);
    }
    auto it = values.find(order_.back());
    if (it == values.end()) return std::unexpected(failed("root node not emitted"));
    return it->second;
  }

  // A constant of the current type (splat over the lanes of a batch).
  llvm::Value* constant(double v) { return llvm::ConstantFP::get(ty_, v); }

  std::expected<llvm::Value*, JitError> child(
      const std::unordered_map<ExprId, llvm::Value*>& values, ExprId id, const char* what) {
    auto it = values.find(id);
    if (it == values.end()) return std::unexpected(failed(what));
    return it->second;
  }

  // The children's values summed from 0.0 or multiplied from 1.0, in order.
  std::expected<llvm::Value*, JitError> sum_or_product(const IdList& children, bool sum,
                                                       const std::unordered_map<ExprId, llvm::Value*>& values) {
    llvm::Value* acc = constant(sum ? 0.0 : 1.0);
    for (ExprId c : children) {
      auto v = child(values, c, sum ? "missing Add child" : "missing Mul child");
      if (!v) return v;
      acc = sum ? b_.CreateFAdd(acc, *v) : b_.CreateFMul(acc, *v);
    }
    return acc;
  }

  // The value of a literal exponent, as the interpreter reads it.
  std::optional<double> literal(ExprId id) const {
    const ExprData& n = pool_.node(id);
    if (const auto* s = n.get_if<node::Symbol>()) {
      if (s->name == "pi") return 3.141592653589793;
      return std::nullopt;
    }
    if (const auto* i = n.get_if<node::Integer>()) return integer_to_f64(i->value);
    if (const auto* r = n.get_if<node::Rational>()) return rational_to_f64(r->value);
    if (const auto* fl = n.get_if<node::Float>()) return fl->value.to_double();
    return std::nullopt;
  }

  // A scalar host function applied lane by lane (the exact functions without
  // a vector form: their values do not depend on how they are called).
  llvm::Value* per_lane(llvm::Function* scalar, llvm::Value* arg) {
    if (ty_ == f64_) return b_.CreateCall(scalar, {arg});
    llvm::Value* r = llvm::UndefValue::get(ty_);
    for (unsigned l = 0; l < lanes_; ++l)
      r = b_.CreateInsertElement(r, b_.CreateCall(scalar, {b_.CreateExtractElement(arg, l)}), l);
    return r;
  }

  llvm::Value* batch_pow(llvm::Value* base, llvm::Value* exp, std::optional<double> c) {
    const BatchPow form = c ? batch_pow_form(*c) : BatchPow::Vector;
    switch (form) {
      case BatchPow::Square: return b_.CreateFMul(base, base);
      case BatchPow::Cube: return b_.CreateFMul(b_.CreateFMul(base, base), base);
      case BatchPow::Fourth: {
        llvm::Value* s = b_.CreateFMul(base, base);
        return b_.CreateFMul(s, s);
      }
      case BatchPow::Reciprocal: return b_.CreateFDiv(constant(1.0), base);
      case BatchPow::Half: {
        llvm::Value* r = b_.CreateFAdd(b_.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, base), constant(0.0));
        const double inf = std::numeric_limits<double>::infinity();
        return b_.CreateSelect(b_.CreateFCmpOEQ(base, constant(-inf)), constant(inf), r);
      }
      case BatchPow::Vector: break;
    }
    return b_.CreateCall(math_.at(std::string(runtime::vector_math_pow()->symbol)), {base, exp});
  }

  std::expected<llvm::Value*, JitError> emit(const ExprData& n,
                                             const std::unordered_map<ExprId, llvm::Value*>& values) {
    if (const auto* s = n.get_if<node::Symbol>()) {
      if (s->name == "pi") return constant(3.141592653589793);
      return std::unexpected(
          JitError{JitErrorKind::UnsupportedNode, fmt::format("unbound symbol '{}'", s->name)});
    }
    if (const auto* i = n.get_if<node::Integer>()) return constant(integer_to_f64(i->value));
    if (const auto* r = n.get_if<node::Rational>()) return constant(rational_to_f64(r->value));
    if (const auto* fl = n.get_if<node::Float>()) return constant(fl->value.to_double());
    if (const auto* a = n.get_if<node::Add>()) return sum_or_product(a->terms, true, values);
    if (const auto* m = n.get_if<node::Mul>()) return sum_or_product(m->factors, false, values);
    if (const auto* p = n.get_if<node::Pow>()) {
      auto base = child(values, p->base, "missing Pow base");
      if (!base) return base;
      auto exp = child(values, p->exp, "missing Pow exp");
      if (!exp) return exp;
      if (batch_ && lanes_ > 0) return batch_pow(*base, *exp, literal(p->exp));
      if (batch_ && ty_ != f64_) return std::unexpected(failed("scalar pow in a vector batch"));
      return b_.CreateCall(math_.at("vantorel_pow"), {*base, *exp});
    }
    if (const auto* f = n.get_if<node::Func>(); f && f->args.size() == 1) {
      const HostMathSymbol* s = host_math_for_func(f->id);
      if (!s)
        return std::unexpected(
            JitError{JitErrorKind::UnsupportedNode, fmt::format("function '{}'", f->name)});
      auto arg = child(values, f->args[0], "missing Func arg");
      if (!arg) return arg;
      if (batch_ && lanes_ > 0) {
        // As the interpreter's batch: the vector form where there is one,
        // the correctly rounded square root, else the scalar function.
        if (const runtime::VectorMathSymbol* v = runtime::vector_math_for_func(f->id))
          return b_.CreateCall(math_.at(std::string(v->symbol)), {*arg});
        if (f->id == FnId::sqrt) return b_.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, *arg);
      }
      return per_lane(math_.at(std::string(s->symbol)), *arg);
    }
    std::string what(expr_kind_name(n.kind()));
    if (const auto* f = n.get_if<node::Func>())
      what = fmt::format("Func '{}' with {} arguments", f->name, f->args.size());
    return std::unexpected(JitError{JitErrorKind::UnsupportedNode, what});
  }

  llvm::Module& m_;
  llvm::LLVMContext& ctx_;
  llvm::IRBuilder<> b_;
  const ExprPool& pool_;
  std::span<const ExprId> inputs_;
  const IdList& order_;
  llvm::Type* f64_;
  llvm::Type* i64_;
  llvm::Type* ptr_;
  llvm::Type* ty_;                       // the type of one value: a double, or a vector in a batch
  llvm::FixedVectorType* vec_ = nullptr;
  unsigned lanes_ = 0;
  bool batch_ = false;
  std::unordered_map<std::string, llvm::Function*> math_;
};

// The O2 pipeline over the module, for the host target.
void optimise(llvm::Module& m, llvm::TargetMachine& tm) {
  llvm::LoopAnalysisManager lam;
  llvm::FunctionAnalysisManager fam;
  llvm::CGSCCAnalysisManager cgam;
  llvm::ModuleAnalysisManager mam;
  llvm::PassBuilder pb(&tm);
  pb.registerModuleAnalyses(mam);
  pb.registerCGSCCAnalyses(cgam);
  pb.registerFunctionAnalyses(fam);
  pb.registerLoopAnalyses(lam);
  pb.crossRegisterProxies(lam, fam, cgam, mam);
  llvm::ModulePassManager mpm = pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
  mpm.run(m, mam);
}

// The absolute symbols of a function's JITDylib: the host mathematics table,
// and the memory routines the optimiser may introduce for simple loops.
llvm::orc::SymbolMap host_symbols(llvm::orc::LLJIT& jit) {
  llvm::orc::SymbolMap map;
  const auto flags = llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable;
  for (const HostMathSymbol& s : host_math_symbols())
    map[jit.mangleAndIntern(std::string(s.symbol))] = llvm::JITEvaluatedSymbol(s.address, flags);
  for (const runtime::VectorMathSymbol& s : runtime::vector_math_symbols())
    map[jit.mangleAndIntern(std::string(s.symbol))] = llvm::JITEvaluatedSymbol(s.address, flags);
  map[jit.mangleAndIntern("memset")] =
      llvm::JITEvaluatedSymbol(reinterpret_cast<std::uintptr_t>(&std::memset), flags);
  map[jit.mangleAndIntern("memcpy")] =
      llvm::JITEvaluatedSymbol(reinterpret_cast<std::uintptr_t>(&std::memcpy), flags);
  map[jit.mangleAndIntern("memmove")] =
      llvm::JITEvaluatedSymbol(reinterpret_cast<std::uintptr_t>(&std::memmove), flags);
  return map;
}

}  // namespace

std::expected<CompiledFn, JitError> compile_jit_module(ExprId expr, std::span<const ExprId> inputs,
                                                       const ExprPool& pool) {
  auto h = host();
  if (!h) return std::unexpected(h.error());
  Host& hs = **h;
  // Calls with the wrong register width would read garbage: the
  // interpreter, which gives the same batch values, stays in charge.
  if (runtime::vector_lanes() > hs.register_lanes)
    return std::unexpected(failed("the target lacks the vector width of the vector functions"));
  const IdList order = topo_order(expr, pool);

  auto ctx = std::make_unique<llvm::LLVMContext>();
  auto mod = std::make_unique<llvm::Module>("vantorel_expr", *ctx);
  std::lock_guard lock(hs.mu);
  mod->setDataLayout(hs.jit->getDataLayout());
  mod->setTargetTriple(hs.jit->getTargetTriple().str());
  {
    Lowering lowering(*mod, pool, inputs, order);
    if (auto r = lowering.build_eval(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = lowering.build_bulk(); !r) return std::unexpected(std::move(r.error()));
  }
  std::string problems;
  llvm::raw_string_ostream os(problems);
  if (llvm::verifyModule(*mod, &os)) return std::unexpected(failed(fmt::format("invalid IR: {}", os.str())));
  optimise(*mod, *hs.tm);

  llvm::orc::ExecutionSession& es = hs.jit->getExecutionSession();
  auto dylib = es.createJITDylib(fmt::format("vantorel_fn_{}", hs.next_dylib++));
  if (!dylib) return std::unexpected(failed(dylib.takeError()));
  llvm::orc::JITDylib& jd = *dylib;
  // From here on a failure must remove the half-built JITDylib.
  auto discard = [&](JitError e) {
    llvm::consumeError(es.removeJITDylib(jd));
    return std::unexpected(std::move(e));
  };
  if (auto err = jd.define(llvm::orc::absoluteSymbols(host_symbols(*hs.jit)))) return discard(failed(std::move(err)));
  if (auto err = hs.jit->addIRModule(jd, llvm::orc::ThreadSafeModule(std::move(mod), std::move(ctx))))
    return discard(failed(std::move(err)));
  auto eval = hs.jit->lookup(jd, "vantorel_eval");
  if (!eval) return discard(failed(eval.takeError()));
  auto bulk = hs.jit->lookup(jd, "vantorel_eval_bulk");
  if (!bulk) return discard(failed(bulk.takeError()));

  NativeCodePtr code(new NativeCode(&hs, &jd));
  return CompiledFn::native(inputs.size(), eval->toPtr<CompiledFn::EvalEntry>(),
                            bulk->toPtr<CompiledFn::BulkEntry>(), std::move(code));
}

}  // namespace vantorel::jit
