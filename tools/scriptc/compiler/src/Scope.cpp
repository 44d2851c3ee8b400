/*
 * Resolves each identifier in a parsed program to a register, an activation slot, a catch scope or
 * a runtime lookup through a NameContext, and checks return, break, continue, label and super
 * rules along the way. The Analyzer walks statements and expressions once, keeping a stack of
 * function, catch and self-name scopes, a stack of jump targets, and the NameContext for the
 * current file, package and class. References are only recorded during the walk; after all
 * captures are known, finish() assigns registers and slots and fills in each reference.
 * collectDefinitions lists the names defined at top level and directly inside packages, and
 * resolveDefinitionName maps a written name onto one of them using a context's package and
 * imports.
 */
#include "scriptc/compiler/Scope.h"

#include <algorithm>

namespace scriptc::compiler {

namespace {

// Qualifiers spelled with these words are access modifiers, not expressions, so walkExpr neither
// walks nor resolves them.
bool isReservedNamespaceWord(const std::string& s) {
  return s == "public" || s == "private" || s == "protected" || s == "internal";
}

// Types match only when both kind and name match; addVar uses this to reject conflicting
// redeclarations.
bool sameType(const TypeRef& a, const TypeRef& b) { return a.kind == b.kind && a.name == b.name; }

class Analyzer {
 public:
  explicit Analyzer(Program& p) : prog_(p) {}

  void run() {
    // The script initialiser never gets a declare() call, so its vars stay empty.
    FunctionNode& script = *prog_.scriptInit;
    script.isScriptInit = true;
    script.vars.clear();
    ctx_ = newContext("", nullptr);
    script.ctx = ctx_;
    curFn_ = &script;
    // Each source file of a multi-file program opens its own names (imports,
    // `use namespace`) in a region of its own under the first file's.
    NameContext* root = ctx_;
    // Example: statements from files 0, 0, 1 produce two file contexts, both children of root.
    // Resetting ctx_ to root first makes newContext take root as parent rather than the previous
    // file's context, and curFile_ is updated before it so the new context records the new file.
    bool started = false;
    for (auto& s : prog_.body) {
      if (!started || s->loc.file != curFile_) {
        started = true;
        curFile_ = s->loc.file;
        ctx_ = root;
        ctx_ = newContext("", nullptr);
      }
      walkStmt(s.get());
    }
    // Each function is pushed only after its body is walked, and the script comes last, so allFns_
    // is in post-order.
    allFns_.push_back(&script);
    finish();
  }

 private:
  // Entries of chain_, innermost last; only Function entries raise a reference's depth.
  struct Scope {
    enum Kind { Function, Catch, SelfName } kind;
    FunctionNode* fn;      // Function/SelfName: the function; Catch: the function holding the clause
    CatchClause* c = nullptr;
  };
  // Entries of targets_, the break/continue destinations inside the current function; a Labeled
  // statement pushes one with neither flag set, so only a labeled break reaches it.
  struct Target {
    std::vector<std::string> labels;
    bool loop = false;
    bool unlabeledBreak = false;  // loops and switches
  };
  // A reference recorded by resolve and finalised in finish once captures are known; exactly one
  // of owner and c is set.
  struct Ref {
    Expr* e;
    FunctionNode* owner;  // for variables
    CatchClause* c;       // for catch variables
    uint32_t depth;
  };

  // Contexts are owned by the program, so the returned pointer outlives the Analyzer; the parent
  // is whatever ctx_ is at the call.
  NameContext* newContext(const std::string& pkg, const ClassNode* cls) {
    auto c = std::make_unique<NameContext>();
    c->package = pkg;
    c->cls = cls;
    c->parent = ctx_;
    c->file = curFile_;
    NameContext* r = c.get();
    prog_.contexts.push_back(std::move(c));
    return r;
  }

  // --- declarations -------------------------------------------------------

  void addVar(FunctionNode& f, const std::string& name, const TypeRef& type, SourceLoc loc, bool isFunction) {
    // A repeated name merges into the first entry: `var x; var x:int` leaves x typed int, `var
    // x:int; var x:String` throws, and a function declaration marks the entry as a function
    // whichever came first. A var named like a parameter merges into the parameter's entry.
    for (auto& v : f.vars) {
      if (v.name != name) continue;
      if (type.present()) {
        if (v.type.present() && !sameType(v.type, type)) throw CompileError(loc, "conflicting types for '" + name + "'");
        v.type = type;
      }
      v.isFunction = v.isFunction || isFunction;
      return;
    }
    VarInfo v;
    v.name = name;
    v.type = type;
    v.isFunction = isFunction;
    f.vars.push_back(std::move(v));
  }

  // Collects var and function names from every nested statement of one function body, stopping at
  // nested functions (only their name is added) and at classes and interfaces.
  void hoist(FunctionNode& f, Stmt* s) {
    if (!s) return;
    switch (s->kind) {
      case StmtKind::Var:
        for (auto& d : s->decls) addVar(f, d.name, d.type, d.loc, false);
        return;
      case StmtKind::Function:
        addVar(f, s->fn->name, {}, s->loc, true);
        return;
      case StmtKind::Class:
      case StmtKind::Interface:
        return;
      default:
        break;
    }
    hoist(f, s->init.get());
    hoist(f, s->body.get());
    hoist(f, s->alt.get());
    for (auto& x : s->stmts) hoist(f, x.get());
    for (auto& c : s->catches)
      for (auto& x : c.body) hoist(f, x.get());
    for (auto& x : s->finallyBody) hoist(f, x.get());
    for (auto& c : s->cases)
      for (auto& x : c.body) hoist(f, x.get());
  }

  // Rebuilds f.vars from scratch: parameters in order, then the rest parameter typed Array, then
  // hoisted names; this order becomes register order in finish. Duplicate parameter names throw, a
  // hoisted var matching a parameter does not.
  void declare(FunctionNode& f) {
    f.vars.clear();
    f.usesArguments = false;
    for (auto& p : f.params) {
      for (auto& v : f.vars)
        if (v.name == p.name) throw CompileError(p.loc, "duplicate parameter '" + p.name + "'");
      VarInfo v;
      v.name = p.name;
      v.type = p.type;
      v.isParam = true;
      f.vars.push_back(std::move(v));
    }
    if (f.hasRest) {
      for (auto& v : f.vars)
        if (v.name == f.restName) throw CompileError(f.loc, "duplicate parameter '" + f.restName + "'");
      VarInfo v;
      v.name = f.restName;
      v.type.kind = TypeRef::Named;
      v.type.name = "Array";
      v.isParam = true;
      f.vars.push_back(std::move(v));
    }
    for (auto& s : f.body) hoist(f, s.get());
  }

  // --- walking ------------------------------------------------------------

  void walkFunction(FunctionNode& f, FunctionNode* lexicalParent, bool selfName) {
    // targets_ is swapped out so break and continue cannot reach loops of the enclosing function,
    // and chain_ is cut back to its old size afterwards. The SelfName entry sits below the
    // Function entry, so a local or parameter with the function's own name shadows it. Default
    // parameter values are walked with the function's own scope active.
    FunctionNode* savedFn = curFn_;
    NameContext* savedCtx = ctx_;
    std::vector<Target> savedTargets;
    savedTargets.swap(targets_);
    size_t chainSize = chain_.size();

    f.parent = lexicalParent;
    declare(f);
    ctx_ = newContext(ctx_->package, ctx_->cls);
    f.ctx = ctx_;
    if (selfName && !f.name.empty()) chain_.push_back({Scope::SelfName, &f});
    chain_.push_back({Scope::Function, &f});
    curFn_ = &f;
    for (auto& p : f.params)
      if (p.init) walkExpr(p.init.get());
    walkStmts(f.body);
    allFns_.push_back(&f);

    chain_.resize(chainSize);
    curFn_ = savedFn;
    ctx_ = savedCtx;
    targets_.swap(savedTargets);
  }

  // A method, package function or class initialiser: sees no enclosing function's variables.
  void walkDetached(FunctionNode& f) {
    // With an empty chain, names not declared in f itself resolve lexically; the outer chain is
    // restored afterwards.
    std::vector<Scope> savedChain;
    savedChain.swap(chain_);
    walkFunction(f, nullptr, false);
    chain_.swap(savedChain);
  }

  void walkClass(ClassNode& c) {
    NameContext* saved = ctx_;
    const ClassNode* savedCls = curClass_;
    // Contexts created for the constructor, methods and initialisers hold this context as parent,
    // so imports and open namespaces pushed later in the member loop are still visible through
    // them.
    ctx_ = newContext(ctx_->package, &c);
    c.ctx = ctx_;
    curClass_ = &c;
    if (c.ctor) walkDetached(*c.ctor);
    for (auto& m : c.members) {
      switch (m->kind) {
        case StmtKind::Var: {
          // Member initialisers run in the class (static) or instance initialiser.
          FunctionNode* savedFn = curFn_;
          // Example: a static member's initialiser is charged to staticInit; an instance member's
          // to the constructor, or to staticInit when the class has none. Only curFn_ changes, so
          // `this` and `super` checks use that function, while the emptied chain makes plain names
          // resolve lexically.
          curFn_ = m->attrs.isStatic ? c.staticInit.get() : (c.ctor ? c.ctor.get() : c.staticInit.get());
          std::vector<Scope> savedChain;
          savedChain.swap(chain_);
          for (auto& d : m->decls)
            if (d.init) walkExpr(d.init.get());
          chain_.swap(savedChain);
          curFn_ = savedFn;
          break;
        }
        case StmtKind::Function:
          walkDetached(*m->fn);
          break;
        case StmtKind::Namespace:
          if (m->nsValue && m->nsValue->kind != ExprKind::String) walkExpr(m->nsValue.get());
          break;
        case StmtKind::Import:
          ctx_->imports.push_back(m->name);
          break;
        case StmtKind::UseNamespace:
          ctx_->openNamespaces.push_back(m->name);
          break;
        default:
          break;
      }
    }
    walkDetached(*c.staticInit);
    curClass_ = savedCls;
    ctx_ = saved;
  }

  void walkStmts(StmtList& l) {
    for (auto& s : l) walkStmt(s.get());
  }

  // The loop's own labels go on its target, so both `break L` and `continue L` match it directly.
  void walkLoopBody(Stmt* s) {
    Target t;
    t.labels = s->labels;
    t.loop = true;
    t.unlabeledBreak = true;
    targets_.push_back(std::move(t));
    walkStmt(s->body.get());
    targets_.pop_back();
  }

  void walkStmt(Stmt* s) {
    if (!s) return;
    switch (s->kind) {
      case StmtKind::Empty:
      case StmtKind::PrivateNamespace:
        return;
      case StmtKind::Block:
        walkStmts(s->stmts);
        return;
      case StmtKind::Expr:
      case StmtKind::Throw:
        walkExpr(s->expr.get());
        return;
      case StmtKind::Return:
        // Only the script and static initialisers reject return; a return with no value passes a
        // null expression, which walkExpr ignores.
        if (curFn_->isScriptInit || curFn_->isStaticInit) throw CompileError(s->loc, "return outside a function");
        walkExpr(s->expr.get());
        return;
      case StmtKind::Var:
        for (auto& d : s->decls) {
          if (d.init) walkExpr(d.init.get());
          // Each declaration gets a synthetic Name as its store target, resolved like any read.
          targetName(d);
        }
        return;
      case StmtKind::If:
        walkExpr(s->expr.get());
        walkStmt(s->body.get());
        walkStmt(s->alt.get());
        return;
      case StmtKind::While:
      case StmtKind::DoWhile:
        walkExpr(s->expr.get());
        walkLoopBody(s);
        return;
      case StmtKind::For:
        walkStmt(s->init.get());
        walkExpr(s->expr.get());
        walkExpr(s->update.get());
        walkLoopBody(s);
        return;
      case StmtKind::ForIn:
        // For `for (var k in o)` the Var statement declares and resolves k; otherwise init is an
        // expression statement whose expression is the assignment target.
        if (s->init->kind == StmtKind::Var) {
          // The declared variable is the target; an initialiser runs first.
          walkStmt(s->init.get());
        } else {
          walkExpr(s->init->expr.get());
        }
        walkExpr(s->expr.get());
        walkLoopBody(s);
        return;
      case StmtKind::Continue:
      case StmtKind::Break:
        checkJump(s);
        return;
      case StmtKind::Try:
        walkStmts(s->stmts);
        for (auto& c : s->catches) {
          // The catch entry is on the chain only while its own body is walked, so later clauses
          // and the finally block do not see the variable; catches_ pairs the clause with its
          // owning function for register assignment.
          chain_.push_back({Scope::Catch, curFn_, &c});
          catches_.push_back({curFn_, &c});
          walkStmts(c.body);
          chain_.pop_back();
        }
        walkStmts(s->finallyBody);
        return;
      case StmtKind::Switch: {
        walkExpr(s->expr.get());
        Target t;
        t.labels = s->labels;
        // A switch accepts unlabeled break but is not a loop, so an unlabeled continue inside it
        // passes on to the enclosing loop.
        t.unlabeledBreak = true;
        targets_.push_back(std::move(t));
        for (auto& c : s->cases) {
          walkExpr(c.test.get());
          walkStmts(c.body);
        }
        targets_.pop_back();
        return;
      }
      case StmtKind::Labeled: {
        // Only labels of enclosing statements in the current function are active, since
        // walkFunction clears targets_; a label can be reused once its statement ends.
        for (auto& t : targets_)
          for (auto& l : t.labels)
            if (l == s->label) throw CompileError(s->loc, "label '" + s->label + "' is already in use");
        Target t;
        t.labels.push_back(s->label);
        targets_.push_back(std::move(t));
        walkStmt(s->body.get());
        targets_.pop_back();
        return;
      }
      case StmtKind::Function:
        // At script level a function declaration is package-level and sees no locals; inside a
        // function it is a closure whose name is already hoisted into the parent, so no SelfName
        // scope is added.
        if (curFn_->isScriptInit) {
          walkDetached(*s->fn);  // a package-level function
        } else {
          curFn_->hasClosures = true;
          walkFunction(*s->fn, curFn_, false);
        }
        return;
      case StmtKind::Class:
      case StmtKind::Interface:
        walkClass(*s->cls);
        return;
      case StmtKind::Namespace:
        if (s->nsValue && s->nsValue->kind != ExprKind::String) walkExpr(s->nsValue.get());
        return;
      case StmtKind::UseNamespace:
        ctx_->openNamespaces.push_back(s->name);
        return;
      case StmtKind::Import:
        ctx_->imports.push_back(s->name);
        return;
      case StmtKind::Package: {
        NameContext* saved = ctx_;
        // The package context is a child of the current file's context, so lookups from inside it
        // still reach that file's imports.
        ctx_ = newContext(s->name, nullptr);
        walkStmts(s->stmts);
        ctx_ = saved;
        return;
      }
    }
  }

  // Searches innermost first. Example: `continue` inside a switch inside a while skips the switch
  // target and stops at the while; `continue L` where L labels a plain statement throws "not a
  // loop".
  void checkJump(Stmt* s) {
    bool isBreak = s->kind == StmtKind::Break;
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it) {
      if (s->label.empty()) {
        if (isBreak ? it->unlabeledBreak : it->loop) return;
        continue;
      }
      if (std::find(it->labels.begin(), it->labels.end(), s->label) == it->labels.end()) continue;
      if (!isBreak && !it->loop) throw CompileError(s->loc, "continue target '" + s->label + "' is not a loop");
      return;
    }
    if (!s->label.empty()) throw CompileError(s->loc, "undefined label '" + s->label + "'");
    throw CompileError(s->loc, isBreak ? "break outside a loop or switch" : "continue outside a loop");
  }

  // A declared variable is stored to like a name written at the declaration.
  void targetName(VarDecl& d) {
    // The synthetic expression is owned by the declaration and recorded like any other reference,
    // so finish fills its resolution too.
    d.target = std::make_unique<Expr>(ExprKind::Name, d.loc);
    d.target->prop.name = d.name;
    resolve(d.target.get());
  }

  void walkExpr(Expr* e) {
    if (!e) return;
    switch (e->kind) {
      case ExprKind::This:
        // In a static initialiser with no current class, `this` does not set usesThis.
        if (curFn_->isStaticInit && !curClass_) break;
        curFn_->usesThis = true;
        break;
      case ExprKind::Name:
        if (e->prop.qualifier && !isReservedNamespaceWord(e->prop.qualifier->prop.name)) walkExpr(e->prop.qualifier.get());
        walkExpr(e->prop.runtimeName.get());
        // Only a plain unqualified, non-attribute, non-wildcard identifier can bind to a local;
        // qualified, computed, attribute and `*` names go to runtime lookup in the current
        // context.
        if (!e->prop.hasQualifier() && !e->prop.runtimeName && !e->prop.attribute && e->prop.name != "*") resolve(e);
        else lexical(e);
        return;
      case ExprKind::Member:
        // The property name itself is never resolved; only the object, a non-reserved qualifier
        // and a computed name are walked.
        walkExpr(e->a.get());
        if (e->prop.qualifier && !isReservedNamespaceWord(e->prop.qualifier->prop.name)) walkExpr(e->prop.qualifier.get());
        walkExpr(e->prop.runtimeName.get());
        return;
      case ExprKind::SuperCall:
        if (!curFn_->isConstructor || !curClass_) throw CompileError(e->loc, "super() is only allowed in a constructor");
        curFn_->usesThis = true;
        // break rather than return, so the call's arguments are still walked by the generic child
        // walk below.
        break;
      case ExprKind::SuperMember:
        // Together the two conditions allow super members in non-static methods of a class and in
        // any constructor.
        if (!curClass_ || !curFn_->isMethod || curFn_->attrs.isStatic)
          if (!curFn_->isConstructor) throw CompileError(e->loc, "super is only allowed in instance methods");
        curFn_->usesThis = true;
        walkExpr(e->prop.runtimeName.get());
        if (e->prop.qualifier && !isReservedNamespaceWord(e->prop.qualifier->prop.name)) walkExpr(e->prop.qualifier.get());
        return;
      case ExprKind::Function:
        curFn_->hasClosures = true;
        // At script level the expression gets no lexical parent; its own name, if any, is visible
        // inside it through a SelfName scope.
        walkFunction(*e->fn, curFn_->isScriptInit ? nullptr : curFn_, true);
        return;
      default:
        break;
    }
    walkExpr(e->a.get());
    walkExpr(e->b.get());
    walkExpr(e->c.get());
    for (auto& x : e->list) walkExpr(x.get());
    for (auto& p : e->props) walkExpr(p.value.get());
  }

  // The recorded context lets later lookup go through its package, imports and open namespaces.
  void lexical(Expr* e) {
    e->res = {};
    e->res.kind = Resolution::Lexical;
    e->res.ctx = ctx_;
  }

  // Scans the chain outward; depth counts Function scopes passed. Example: g nested in f reads f's
  // x: g's scope misses (depth 1), f's scope finds x, so the Ref has owner f and depth 1, and x is
  // marked captured.
  void resolve(Expr* e) {
    const std::string& name = e->prop.name;
    uint32_t depth = 0;
    for (size_t i = chain_.size(); i-- > 0;) {
      Scope& s = chain_[i];
      if (s.kind == Scope::Catch) {
        if (s.c->name == name) {
          // A catch variable read from a nested function is marked captured.
          if (s.fn != curFn_) s.c->captured = true;
          refs_.push_back({e, nullptr, s.c, depth});
          return;
        }
        continue;
      }
      if (s.kind == Scope::SelfName) {
        if (s.fn->name == name) {
          s.fn->selfNameUsed = true;
          lexical(e);
          return;
        }
        continue;
      }
      FunctionNode& f = *s.fn;
      bool found = f.findVar(name) != nullptr;
      // `arguments` is created on demand in the innermost function scope lacking it, static
      // initialisers excluded, typed Array, and conflicts with a rest parameter.
      if (!found && name == "arguments" && !f.isStaticInit) {
        if (f.hasRest) throw CompileError(e->loc, "'arguments' cannot be used together with a rest parameter");
        VarInfo v;
        v.name = "arguments";
        v.type.kind = TypeRef::Named;
        v.type.name = "Array";
        f.vars.push_back(std::move(v));
        f.usesArguments = true;
        found = true;
      }
      if (found) {
        if (&f != curFn_) {
          for (auto& v : f.vars)
            if (v.name == name) v.captured = true;
        }
        refs_.push_back({e, &f, nullptr, depth});
        return;
      }
      ++depth;
    }
    // Names found in no scope, including every name at script level where the chain is empty, fall
    // back to runtime lookup.
    lexical(e);
  }

  // --- results ------------------------------------------------------------

  void finish() {
    // Runs after the whole walk because a closure can capture a variable after earlier references
    // to it were recorded; only now is it known whether each reference needs a register or an
    // activation slot.
    for (FunctionNode* f : allFns_) {
      uint32_t reg = 1;  // register 0 holds `this`
      uint32_t slot = 0;
      auto isArguments = [&](const VarInfo& v) { return f->usesArguments && !v.isParam && v.name == "arguments"; };
      // Parameters, the rest array and `arguments` arrive in registers, so
      // they have one even when captured (they are copied into the activation).
      for (auto& v : f->vars)
        if (v.isParam) v.reg = reg++;
      for (auto& v : f->vars)
        if (isArguments(v)) v.reg = reg++;
      // Example: f(a, b) with hoisted c (captured) and d: a=1, b=2, c gets slot 1 and no register,
      // d gets 3, so localCount is 4 and needsActivation is true. A captured parameter keeps its
      // register and also gets a slot.
      for (auto& v : f->vars) {
        if (!v.isParam && !isArguments(v) && !v.captured) v.reg = reg++;
        if (v.captured) v.slot = ++slot;
      }
      for (auto& [owner, c] : catches_)
        if (owner == f && !c->captured) c->reg = reg++;
      f->needsActivation = slot > 0;
      f->localCount = reg;
    }
    for (auto& r : refs_) {
      Resolution& res = r.e->res;
      res = {};
      res.depth = r.depth;
      if (r.c) {
        if (r.c->captured) {
          res.kind = Resolution::CatchScope;
          res.catchClause = r.c;
        } else {
          res.kind = Resolution::Local;
          res.index = r.c->reg;
        }
        continue;
      }
      const VarInfo* v = r.owner->findVar(r.e->prop.name);
      // Captured variables are addressed by slot in the owner's activation, others by the owner's
      // register.
      if (v->captured) {
        res.kind = Resolution::Activation;
        res.index = v->slot;
        res.owner = r.owner;
      } else {
        res.kind = Resolution::Local;
        res.index = v->reg;
      }
    }
  }

  Program& prog_;
  NameContext* ctx_ = nullptr;
  FunctionNode* curFn_ = nullptr;
  const ClassNode* curClass_ = nullptr;
  uint32_t curFile_ = 0;
  std::vector<Scope> chain_;
  std::vector<Target> targets_;
  std::vector<Ref> refs_;
  std::vector<FunctionNode*> allFns_;
  std::vector<std::pair<FunctionNode*, CatchClause*>> catches_;
};

}  // namespace

// All results are written into p: resolutions, register counts, flags and the contexts themselves.
void analyzeScopes(Program& p) { Analyzer(p).run(); }

// Only statements directly in the program body or directly in a top-level package block are
// scanned; nested blocks and class members are not, and duplicates are kept.
std::vector<QName> collectDefinitions(const Program& p) {
  std::vector<QName> out;
  auto add = [&](const std::string& pkg, const StmtList& l) {
    for (auto& s : l) {
      switch (s->kind) {
        case StmtKind::Class:
        case StmtKind::Interface: out.push_back({pkg, s->cls->name}); break;
        case StmtKind::Function: out.push_back({pkg, s->fn->name}); break;
        case StmtKind::Namespace: out.push_back({pkg, s->name}); break;
        case StmtKind::Var:
          for (auto& d : s->decls) out.push_back({pkg, d.name});
          break;
        default: break;
      }
    }
  };
  add("", p.body);
  for (auto& s : p.body)
    if (s->kind == StmtKind::Package) add(s->name, s->stmts);
  return out;
}

std::optional<QName> resolveDefinitionName(const std::string& written, const NameContext* ctx,
                                           const DefinitionLookup& defs, SourceLoc loc) {
  // A dotted name is split at its last dot and checked exactly, with no import search: "a.b.C"
  // looks up package "a.b", name "C".
  size_t dot = written.rfind('.');
  if (dot != std::string::npos) {
    QName q{written.substr(0, dot), written.substr(dot + 1)};
    if (defs.has(q)) return q;
    return std::nullopt;
  }
  // Definitions of the current package come first, then imports, then the top level.
  for (const NameContext* c = ctx; c; c = c->parent) {
    if (c->package.empty()) continue;
    QName q{c->package, written};
    if (defs.has(q)) return q;
    break;
  }
  std::vector<QName> found;
  bool explicitImport = false;
  // Imports of every enclosing context count; entries without a dot are skipped, "p.*" matches any
  // name defined in p, "p.Name" only Name.
  for (const NameContext* c = ctx; c; c = c->parent) {
    for (const auto& imp : c->imports) {
      size_t d = imp.rfind('.');
      if (d == std::string::npos) continue;
      std::string pkg = imp.substr(0, d), last = imp.substr(d + 1);
      if (last != "*" && last != written) continue;
      QName q{pkg, written};
      if (!defs.has(q)) continue;
      // Example: imports "x.*" then "y.Foo", both defining Foo: x.Foo is found, then y.Foo clears
      // it and wins; in the reverse order the wildcard is skipped. Two explicit imports from
      // different packages still end up ambiguous.
      if (last != "*" && !explicitImport) {
        // A single-name import wins over wildcard ones.
        found.clear();
        explicitImport = true;
      } else if (last == "*" && explicitImport) {
        continue;
      }
      if (std::find(found.begin(), found.end(), q) == found.end()) found.push_back(q);
    }
  }
  // The same definition reached twice was deduplicated above, so only distinct matches make a name
  // ambiguous.
  if (found.size() > 1) {
    std::string msg = "'" + written + "' is ambiguous:";
    for (auto& q : found) msg += " " + q.package + "." + q.name;
    throw CompileError(loc, msg);
  }
  if (found.size() == 1) return found[0];
  // The top-level definition is tried only when neither the package nor any import matched.
  QName top{"", written};
  if (defs.has(top)) return top;
  return std::nullopt;
}

}  // namespace scriptc::compiler
